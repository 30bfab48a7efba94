// Downloads from web content: into the user's download folder only, under a safe name, after the user agreed.
#include "webkit_downloads.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include <gtk/gtk.h>

#include "gtk_owned.hpp"
#include "webshell/download_name.hpp"

namespace webshell::gtk {
namespace {

constexpr const char* kStateKey = "webshell-download";
constexpr const char* kGuardKey = "webshell-download-guard";

// What the downloads of one engine context share; lives as long as the context and the
// last of its downloads. UI thread only.
struct Guard {
    EngineHost* engine = nullptr;      // whose core gives the question; none: every download is refused
    WebKitDownload* asking = nullptr;  // the download whose question is open
};

// What is known of one download; lives as long as the download object.
struct Download {
    std::shared_ptr<Guard> guard;
    std::string folder;
    std::string name;      // the safe name, before any " (N)"
    std::string reserved;  // the file created for it once the user agreed; removed if it fails
    dev_t reserved_device = 0;
    ino_t reserved_inode = 0;
    GtkWidget* dialog = nullptr;
};

std::shared_ptr<Guard>* guard_of(WebKitWebContext* context) {
    return static_cast<std::shared_ptr<Guard>*>(g_object_get_data(G_OBJECT(context), kGuardKey));
}

Download* state_of(WebKitDownload* download) {
    return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void refuse(WebKitDownload* download, const std::string& why) {
    std::fprintf(stderr, "a download was refused: %s\n", why.c_str());
    webkit_download_cancel(download);
}

// A folder by its real path when it exists, so that a link to home counts as home.
std::string resolved(const char* path) {
    if (!path) return {};
    if (char* real = realpath(path, nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    return path;
}

Result<std::string> folder_for_downloads() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string folder_path = resolved(configured);
    auto folder = downloads::download_folder(
        configured ? std::optional<std::string_view>(folder_path) : std::nullopt, resolved(g_get_home_dir()));
    if (!folder) return folder;
    if (!g_file_test(folder->c_str(), G_FILE_TEST_IS_DIR))
        return fail("the download folder " + *folder + " does not exist");
    return folder;
}

// Creates `path` as a new empty file and notes which file it is; false when something
// is there already or it cannot be created (then `error` says why).
bool create_new(const std::string& path, Download& state, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        struct stat info {};
        if (fstat(fd, &info) == 0) state.reserved_device = info.st_dev, state.reserved_inode = info.st_ino;
        close(fd);
        return true;
    }
    if (errno != EEXIST) error = path + ": " + std::strerror(errno);
    return false;
}

// Removes what is left of a download that failed, if the file there is still the one
// created for it (the engine may have removed it already, and the name taken again).
void remove_reserved(Download& state) {
    const std::string path = std::exchange(state.reserved, {});
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && info.st_dev == state.reserved_device && info.st_ino == state.reserved_inode)
        unlink(path.c_str());
}

void end_question(WebKitDownload* download) {
    Download* state = state_of(download);
    if (state && state->dialog) {
        gtk_widget_destroy(std::exchange(state->dialog, nullptr));
        if (state->guard->asking == download) state->guard->asking = nullptr;
        g_object_unref(download);  // the question's reference
    }
}

// The name is chosen again now: a file of that name may have come meanwhile, and it is
// created here, exclusively, so that nothing existing is ever written over.
void save(WebKitDownload* download, Download& state) {
    std::string error;
    auto name = downloads::free_name(state.name, [&](const std::string& candidate) {
        if (!error.empty()) return false;  // a failure other than an existing file ends the search
        return !create_new(state.folder + "/" + candidate, state, error);
    });
    if (!error.empty()) return refuse(download, error);
    if (!name) return refuse(download, name.error().message);
    state.reserved = state.folder + "/" + *name;
    GText uri(g_filename_to_uri(state.reserved.c_str(), nullptr, nullptr));
    if (!uri) {
        remove_reserved(state);
        return refuse(download, "the path " + state.folder + "/" + *name + " cannot be written as an address");
    }
    // The file is the one just created for it, empty.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
}

void on_answer(GtkDialog*, gint response, gpointer data) {
    auto* download = WEBKIT_DOWNLOAD(data);
    g_object_ref(download);  // end_question drops the question's reference
    end_question(download);
    Download* state = state_of(download);
    if (response == GTK_RESPONSE_ACCEPT && state)
        save(download, *state);
    else
        webkit_download_cancel(download);
    g_object_unref(download);
}

GtkWindow* window_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
}

// The application's question for this download; nothing when it refuses the download
// or there is no core to ask.
std::optional<DownloadQuestion> question_for(const Download& state, const std::string& shown_name) {
    BackendHost* host = state.guard->engine ? state.guard->engine->host() : nullptr;
    if (!host) return std::nullopt;
    GText folder(g_filename_display_name(state.folder.c_str()));
    return host->download_question(DownloadOffer{shown_name, folder.get()});
}

void ask(WebKitDownload* download, Download& state, const DownloadQuestion& question) {
    GtkWidget* dialog = gtk_message_dialog_new(window_of(download), GtkDialogFlags{},
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               question.question.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                           question.save_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // Enter alone, typed into the page as the dialog comes up, must not save.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    // Above the widget's own window, which stays above the others.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_answer), download);
    state.dialog = dialog;
    state.guard->asking = WEBKIT_DOWNLOAD(g_object_ref(download));
    gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    Download* state = state_of(download);
    if (!state) return TRUE;
    if (state->guard->asking) {
        refuse(download, "another download is waiting for the user's answer");
        return TRUE;
    }
    auto folder = folder_for_downloads();
    if (!folder) {
        refuse(download, folder.error().message);
        return TRUE;
    }
    state->folder = *folder;
    state->name = downloads::safe_name(suggested ? suggested : "");
    auto shown = downloads::free_name(state->name, [&](const std::string& candidate) {
        return g_file_test((state->folder + "/" + candidate).c_str(), G_FILE_TEST_EXISTS);
    });
    if (!shown) {
        refuse(download, shown.error().message);
        return TRUE;
    }
    auto question = question_for(*state, *shown);
    if (!question) {
        refuse(download, "the application lets no download be saved");
        return TRUE;
    }
    // The engine holds the download until a destination is set or it is cancelled.
    ask(download, *state, *question);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    end_question(download);
    Download* state = state_of(download);
    if (state && !state->reserved.empty()) remove_reserved(*state);
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        std::fprintf(stderr, "a download failed: %s\n", error ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer) {
    // Saved in full (failed runs first otherwise): the file stays.
    if (Download* state = state_of(download)) state->reserved.clear();
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer guard) {
    auto* state = new Download;
    state->guard = *static_cast<std::shared_ptr<Guard>*>(guard);
    g_object_set_data_full(G_OBJECT(download), kStateKey, state, [](gpointer p) { delete static_cast<Download*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void guard_downloads(WebKitWebContext* context, EngineHost& engine) {
    if (guard_of(context)) return;
    auto* guard = new std::shared_ptr<Guard>(std::make_shared<Guard>());
    (*guard)->engine = &engine;
    g_object_set_data_full(G_OBJECT(context), kGuardKey, guard,
                           [](gpointer p) { delete static_cast<std::shared_ptr<Guard>*>(p); });
    g_signal_connect(context, "download-started", G_CALLBACK(on_started), guard);
}

}  // namespace webshell::gtk
