// The native-dialog extension: open and save through GtkFileChooserNative, and the message boxes ask,
// confirm and message. Every dialog is shown without blocking the main loop and answers its call when
// the user closes it. In the automation build the answers come from a scripted list instead.

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/gtk/gtk_internal.h"
#include "framework/save_dialog_folder.h"
#include "platform/utf8.h"

namespace tessary::framework {

namespace {

// "png" -> "*.[pP][nN][gG]": GTK's patterns are case-sensitive, file extensions on disk are not.
std::string any_case_pattern(const std::string& extension) {
  // Letters become two-case bracket classes, and glob metacharacters are bracketed so they match
  // literally; "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]". An empty extension gives "*.", which
  // matches only names ending in a dot.
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // A bare "*" stays a match-all pattern. Through any_case_pattern it would become "*.[*]",
      // matching only names that end in a literal asterisk.
      if (ext == "*")
        gtk_file_filter_add_pattern(filter, "*");
      else
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    }
    // The chooser takes ownership of the new filter, so nothing is unreferenced here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The account's home folder from the password database; empty when it names none.
std::string account_home() {
  // sysconf returns -1 when there is no fixed limit; 16384 bytes is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // On ERANGE the buffer doubles and the lookup retries, the last try using 1 MiB. Any other
    // error, an error past that size, or no entry gives an empty string.
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
  }
}

// The folder a dialog of this kind opens in when the page's default path names none.
std::string start_folder(const Application::Impl& app, DialogKind kind) {
  // Candidates go in order: the folder remembered for this kind, the Documents folder, $HOME, then
  // the password database's home. Missing ones are empty strings, and dialog_start_folder chooses
  // among them. account_home runs every time, even when an earlier candidate exists.
  const auto remembered = app.last_dialog_folder.find(kind);
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* home = std::getenv("HOME");
  return dialog_start_folder(kind, {remembered != app.last_dialog_folder.end() ? remembered->second : "",
                                    documents ? documents : "", home ? home : "", account_home()});
}

void apply_default_path(Application::Impl& app, GtkFileChooser* chooser, const std::string& path, DialogKind kind) {
  // The folder part of the page's path wins; when it gives none, the remembered or standard start
  // folder is used.
  std::string folder = default_path_folder(path);
  if (folder.empty()) folder = start_folder(app, kind);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // A save offers the path's last component as the name, unless the path names a folder to save in.
  if (kind != DialogKind::Save || path.empty()) return;
  // An existing directory given with a folder part is a place to save in, so no name is offered. A
  // bare name is offered even if a folder of that name exists, and so is the last part of a path
  // that is not a directory.
  if (has_folder_part(path) && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return;
  gchar* base = g_path_get_basename(path.c_str());
  gtk_file_chooser_set_current_name(chooser, base);
  g_free(base);
}

// A chosen path as UTF-8 for the page; a name that does not convert has its bad bytes replaced.
std::string utf8_path(const char* filename) {
  // On a failed conversion the call returns null, and utf8_lossy replaces the bad bytes of the raw
  // name instead.
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  std::string out = utf8 ? std::string(utf8) : platform::utf8_lossy(filename);
  g_free(utf8);
  return out;
}

// Heap state for one open file dialog, living from file_dialog until on_file_response deletes it.
// It holds the pending call and the native dialog's reference.
struct FileDialog {
  Application::Impl* app;
  CommandCall call;
  DialogKind kind;
  bool multiple;
  GtkFileChooserNative* native;
};

// Remembers where the dialog was confirmed: the folder of the (first) chosen file, or for a folder
// picker the folder it was showing, else the one above the chosen folder.
void remember_folder(FileDialog& d, GtkFileChooser* chooser, const char* first_chosen) {
  // A folder picker first tries the folder the chooser shows; when that is null, or for other
  // kinds, the chosen path's parent is used, so "/home/u/a.txt" remembers "/home/u". Both calls
  // return allocated strings, so one g_free covers either.
  gchar* folder = d.kind == DialogKind::Folder ? gtk_file_chooser_get_current_folder(chooser) : nullptr;
  if (folder == nullptr) folder = g_path_get_dirname(first_chosen);
  d.app->last_dialog_folder[d.kind] = folder;
  g_free(folder);
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  guarded("closing a file dialog", [&] {
    auto* d = static_cast<FileDialog*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Any response but accept, cancel or closing the dialog included, resolves the call with null
    // rather than rejecting it.
    if (response != GTK_RESPONSE_ACCEPT) {
      reply_to_command(d->call, nullptr);
    } else if (d->multiple) {
      Json paths = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      // Only the first chosen file's folder is remembered. Each entry is freed after conversion,
      // then the list itself.
      if (files != nullptr) remember_folder(*d, chooser, static_cast<const char*>(files->data));
      for (GSList* f = files; f != nullptr; f = f->next) {
        paths.push_back(utf8_path(static_cast<const char*>(f->data)));
        g_free(f->data);
      }
      g_slist_free(files);
      reply_to_command(d->call, paths);
    } else {
      gchar* file = gtk_file_chooser_get_filename(chooser);
      if (file != nullptr) {
        remember_folder(*d, chooser, file);
        reply_to_command(d->call, utf8_path(file));
        g_free(file);
      } else {
        // An accept that yields no filename also resolves with null.
        reply_to_command(d->call, nullptr);
      }
    }
    // After the reply, this releases the reference from gtk_file_chooser_native_new and the state
    // allocated in file_dialog.
    g_object_unref(d->native);
    delete d;
  });
}

void file_dialog(Application::Impl& app, Window& window, bool saving, const FileDialogOptions& options,
                 CommandCall call) {
  const bool directory = options.directory;
  const bool multiple = options.multiple;
  // Save takes precedence over directory: a save with directory set is a plain save dialog, yet
  // the directory flag still skips the filters below.
  const DialogKind kind = saving ? DialogKind::Save : directory ? DialogKind::Folder : DialogKind::Open;
  GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title;
  // With no title from the page, a default title is chosen by dialog kind. The accept and cancel
  // labels are fixed.
  if (title.empty()) title = saving ? "保存" : (directory ? "フォルダを選択" : "開く");
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), window.window ? GTK_WINDOW(window.window) : nullptr, action,
                                  saving ? "保存" : "選択", "キャンセル");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // Only local files are offered, so the chooser's answers are plain filesystem paths.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A save asks the user before it overwrites an existing file.
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Filters apply to open and save dialogs; a folder picker gets none.
  if (!directory) add_filters(chooser, options.filters);
  apply_default_path(app, chooser, options.default_path, kind);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // The call moves into heap state that on_file_response answers and frees.
  auto* d = new FileDialog{&app, std::move(call), kind, multiple, native};
  g_signal_connect(native, "response", G_CALLBACK(on_file_response), d);
  // Showing does not block; the answer arrives later through the response signal.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Heap state for one message box. command decides the shape of the reply in on_message_response.
struct MessageDialog {
  CommandCall call;
  std::string command;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  guarded("closing a message dialog", [&] {
    auto* d = static_cast<MessageDialog*>(data);
    // Only OK and Yes count as yes; No, Cancel and closing the window give false. A "message" box
    // resolves with null whatever happened.
    bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    if (d->command == "message")
      reply_to_command(d->call, nullptr);
    else
      reply_to_command(d->call, yes);
    // The dialog is destroyed after the reply is sent, then its state is freed.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    delete d;
  });
}

void message_dialog(Window& window, const std::string& command, const MessageDialogOptions& options, CommandCall call) {
  const std::string& message = options.message;
  const std::string& title = options.title;
  // With no kind from the page, "message" shows as information and ask or confirm as a question. A
  // given kind other than warning or error shows as information.
  GtkMessageType type = !options.kind ? (command == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION)
                        : *options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : *options.kind == MessageKind::Error   ? GTK_MESSAGE_ERROR
                                                                : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(window.window ? GTK_WINDOW(window.window) : nullptr,
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                             GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const std::string& ok = options.ok_label;
  const std::string& cancel = options.cancel_label;
  // ask answers with the Yes and No responses, confirm with OK and Cancel, and any other command
  // gets one OK button. The page's labels replace the defaults only when they are not empty.
  if (command == "ask") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.empty() ? "いいえ" : cancel.c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "はい" : ok.c_str(), GTK_RESPONSE_YES);
  } else if (command == "confirm") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.empty() ? "キャンセル" : cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "OK" : ok.c_str(), GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "OK" : ok.c_str(), GTK_RESPONSE_OK);
  }
  auto* d = new MessageDialog{std::move(call), command};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), d);
  gtk_widget_show_all(dialog);
}

bool answered_from_script(Application::Impl& app, const std::string& command, const CommandCall& call) {
  // When the scripted list holds an answer for this command name, the call is answered with it and
  // no dialog is built.
  std::optional<Json> answer = app.dialog_answers.next(command);
  if (!answer) return false;
  reply_to_command(call, *answer);
  return true;
}

}  // namespace

void show_file_dialog(Application::Impl& app, Window& window, bool save, const FileDialogOptions& options,
                      CommandCall call) {
  // Folder pickers look up the "open" answers, since only save is told apart here.
  if (answered_from_script(app, save ? "save" : "open", call)) return;
  file_dialog(app, window, save, options, std::move(call));
}

void show_message_dialog(Application::Impl& app, Window& window, const std::string& command,
                         const MessageDialogOptions& options, CommandCall call) {
  if (answered_from_script(app, command, call)) return;
  // Message boxes look up answers under their own command name: ask, confirm or message.
  message_dialog(window, command, options, std::move(call));
}

}  // namespace tessary::framework
