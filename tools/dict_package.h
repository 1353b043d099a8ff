// Turns a dictionary source into what the dictionary server publishes: the dictionary file
// "<id>.qsd", its gzip file "<id>.qsd.gz" and its row in the catalogue "dicts.json".
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/dict/dict_catalog.h"
#include "tools/dict_source.h"

namespace qs::tools {

// Writes both files into the folder and gives the catalogue row.
core::Result<core::CatalogDict> BuildDictPackage(const std::string& dir, const DictSource& src);

// Puts the row into the catalogue file (replacing a row with the same id), creating the file.
core::Status UpdateCatalog(const std::string& path, const core::CatalogDict& row);

}  // namespace qs::tools
