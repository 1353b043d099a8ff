// Another program that holds the clipboard: owns it with the text of QS_CLIPBOARD_TEXT and
// prints "ready"; serves it until it loses it or is ended. For the write assistant's tests.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* text = std::getenv("QS_CLIPBOARD_TEXT");
  if (!text) text = "";
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(board, text, gint(std::strlen(text)));
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
