// Writing files so that a crash never leaves a torn one, reading data files that someone else
// may have replaced with something else, and making folders. Any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace qs::core {

// Writes data to a new file beside path (a name no one else holds: no existing file or link
// is ever opened), flushed to disk, with the given mode, and renames it over path, which
// replaces whatever entry stands there (a link is replaced, not followed). On any failure the
// new file is removed again and path is left as it was.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
// writeFileAtomic's shape, for the owners of a file that tests hand another writer.
using FileWriter = std::function<Status(const std::string& path, std::string_view data, unsigned mode)>;
// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& dir);

// A data file opened for reading: a regular file of at most `limit` bytes. A FIFO, a device, a
// socket or a folder at the path (or where a link there points) is refused without waiting on
// it. The descriptor is closed with the object.
class DataFile {
 public:
  DataFile() = default;
  ~DataFile();
  DataFile(DataFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  DataFile& operator=(DataFile&& o) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int fd() const { return fd_; }
  size_t size() const { return size_; }

 private:
  friend Result<DataFile> OpenDataFile(const std::string& path, size_t limit);
  int fd_ = -1;
  size_t size_ = 0;
};

// Fails with kind NotFound when nothing is at the path; with a Chinese line otherwise.
Result<DataFile> OpenDataFile(const std::string& path, size_t limit);
// The whole file, read through OpenDataFile: never more than `limit` bytes, even from a file
// that grows while it is read.
Result<std::string> ReadDataFile(const std::string& path, size_t limit);

}  // namespace qs::core
