#include "indicator/indicator.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <thread>
#include <utility>

#include "core/app/report_picture.hpp"
#include "core/app/report_range.hpp"
#include "core/app/report_summary.hpp"
#include "core/atomic_file.hpp"
#include "core/blocked_url.hpp"
#include "core/daemon_state.hpp"
#include "core/display_text.hpp"
#include "core/notice_action.hpp"
#include "core/stats_files.hpp"
#include "ctl/command_channel.hpp"
#include "system/wall_clock.hpp"

namespace vantry {

namespace {

// An answer on its way from a command's thread back to the main loop.
struct Answer {
    Indicator* indicator;
    std::string action;
    std::optional<CommandResponse> response;
    std::string failure;  // why there is no response
};

// A dialog's entry text, wiped from the entry's buffer once read.
std::string takeText(GtkWidget* entry) {
    std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    return text;
}

}  // namespace

std::string siteOf(const std::string& typed) {
    const std::string text = trimmingSpacesAndTabs(typed);
    if (text.find("://") != std::string::npos) return BlockedURL::host(text).value_or(text);
    return text;
}

Indicator::Indicator(GDBusConnection* connection, VantryPaths paths, bool dialogs, GMainLoop* loop)
    : _connection(connection),
      _paths(std::move(paths)),
      _dialogs(dialogs),
      _loop(loop),
      _calendar(Calendar::current()),
      _menu(connection, menuPath, [this](size_t index) { choose(index); }),
      _item(connection, menuPath) {
    // The daemon replaces state.json by renaming a new file over it, so the directory is watched.
    GFile* directory = g_file_new_for_path(_paths.stateFile().parent_path().c_str());
    _monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(directory);
    if (_monitor != nullptr)
        g_signal_connect(_monitor, "changed", G_CALLBACK(&Indicator::stateDirectoryChanged), this);
    // The countdown and the heartbeat's age move on without a change to the file.
    _timer = g_timeout_add_seconds(
        guint(DaemonState::refreshSeconds),
        [](gpointer self) {
            static_cast<Indicator*>(self)->refresh();
            return gboolean(G_SOURCE_CONTINUE);
        },
        this);
    // Only the notification service's own signals: the bus fills in the sender, so nobody else on
    // the session bus can pose as it.
    _actions = g_dbus_connection_signal_subscribe(
        _connection, "org.freedesktop.Notifications", "org.freedesktop.Notifications", "ActionInvoked",
        "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Indicator::notificationSignal,
        this, nullptr);
    refresh();
}

Indicator::~Indicator() {
    g_dbus_connection_signal_unsubscribe(_connection, _actions);
    if (_timer != 0) g_source_remove(_timer);
    if (_monitor != nullptr) g_object_unref(_monitor);
}

void Indicator::stateDirectoryChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                                      gpointer self) {
    const std::string name =
        std::filesystem::path(static_cast<Indicator*>(self)->_paths.stateFile()).filename();
    for (GFile* changed : {file, other}) {
        if (changed == nullptr) continue;
        char* base = g_file_get_basename(changed);
        const bool state = base != nullptr && name == base;
        g_free(base);
        if (state) {
            static_cast<Indicator*>(self)->refresh();
            return;
        }
    }
}

void Indicator::notificationSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    const char* key = nullptr;
    g_variant_get(parameters, "(u&s)", nullptr, &key);
    static_cast<Indicator*>(self)->actionInvoked(key);
}

void Indicator::actionInvoked(const std::string& key) {
    // Other programs' notifications offer actions too; ours carry keys of our own.
    const std::optional<NoticeAction> action = NoticeAction::parse(key);
    if (!action) return;
    if (std::optional<CommandEnvelope> command = action->command()) {
        send(std::move(*command));
        return;
    }
    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(_paths.stateFile());
    } catch (const std::exception&) {
        // Explained without the state's particulars.
    }
    notify("Why " + action->subject + " was closed",
           whyClosedText(action->subject, state, wallClockNow(), _calendar));
}

void Indicator::notify(const std::string& summary, const std::string& body) {
    g_dbus_connection_call(_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susss@as@a{sv}i)", "Vantry", 0u, "", summary.c_str(), body.c_str(),
                                         g_variant_new_strv(nullptr, 0),
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void Indicator::refresh() {
    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(_paths.stateFile());
    } catch (const std::exception&) {
        // No state to read is one of the conditions shown.
    }
    _view = IndicatorView::of(state, wallClockNow(), _calendar);
    std::vector<IndicatorMenuItem> menu = _view.menu;
    // Without a display there is nowhere to ask for a password or a site.
    for (IndicatorMenuItem& item : menu) {
        if (!_dialogs &&
            (item.command == IndicatorCommand::pause || item.command == IndicatorCommand::addSite))
            item.enabled = false;
    }
    _item.show(_view);
    _menu.show(std::move(menu));
}

void Indicator::choose(size_t index) {
    if (index >= _view.menu.size()) return;
    const IndicatorMenuItem item = _view.menu[index];
    CommandEnvelope envelope;
    switch (item.command) {
        case IndicatorCommand::none:
            return;
        case IndicatorCommand::pause:
            return askPause();
        case IndicatorCommand::addSite:
            return askSite();
        case IndicatorCommand::openReport:
            return openReport();
        case IndicatorCommand::quit:
            g_main_loop_quit(_loop);
            return;
        case IndicatorCommand::resume:
            envelope.action = CommandAction::resume;
            break;
        case IndicatorCommand::endBreak:
            envelope.action = CommandAction::endBreak;
            break;
        case IndicatorCommand::startAllowance:
        case IndicatorCommand::endAllowance:
            envelope.action = CommandAction::use;
            envelope.target = item.target;
            if (item.command == IndicatorCommand::endAllowance) envelope.endUse = true;
            break;
    }
    send(std::move(envelope));
}

void Indicator::send(CommandEnvelope envelope) {
    auto* answer = new Answer{this, std::string(rawValue(envelope.action)), std::nullopt, {}};
    std::thread([answer, paths = _paths, envelope = std::move(envelope)]() mutable {
        try {
            answer->response = ctl::CommandChannel(paths).send(std::move(envelope));
        } catch (const std::exception& error) {
            answer->failure = error.what();
        }
        // The main loop takes the answer over; nothing else touches it from here.
        g_idle_add(
            [](gpointer data) {
                const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
                if (!answer->response) {
                    answer->indicator->tell("Vantry did not answer", answer->failure);
                } else if (!answer->response->ok) {
                    answer->indicator->tell("Vantry refused to " + answer->action,
                                            answer->response->error.value_or("no reason given"));
                }
                answer->indicator->refresh();
                return gboolean(G_SOURCE_REMOVE);
            },
            answer);
    }).detach();
}

void Indicator::tell(const std::string& summary, const std::string& body) {
    if (!_dialogs) {
        g_printerr("vantry-indicator: %s: %s\n", summary.c_str(), body.c_str());
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_CLOSE, "%s", summary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Vantry");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
}

namespace {

// A small dialog with OK and Cancel over a grid of labelled fields.
GtkWidget* dialogWith(const char* title, GtkWidget* grid) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

void addRow(GtkWidget* grid, int row, const char* label, GtkWidget* field) {
    GtkWidget* text = gtk_label_new_with_mnemonic(label);
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), field);
    gtk_widget_set_halign(text, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), text, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), field, 1, row, 1, 1);
}

struct PauseDialog {
    Indicator* indicator;
    GtkWidget* minutes;
    GtkWidget* password;
};

struct SiteDialog {
    Indicator* indicator;
    GtkWidget* site;
};

}  // namespace

void Indicator::askPause() {
    GtkWidget* grid = gtk_grid_new();
    GtkWidget* minutes = gtk_spin_button_new_with_range(1, 480, 5);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(minutes), 15);
    GtkWidget* password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(password), TRUE);
    addRow(grid, 0, "_Minutes:", minutes);
    addRow(grid, 1, "_Password:", password);
    GtkWidget* dialog = dialogWith("Pause blocking", grid);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            const auto* fields = static_cast<PauseDialog*>(data);
            std::string password = takeText(fields->password);
            if (response == GTK_RESPONSE_OK) {
                CommandEnvelope envelope;
                envelope.action = CommandAction::pause;
                envelope.pauseMinutes = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fields->minutes));
                envelope.password = password;
                fields->indicator->send(std::move(envelope));
            }
            std::fill(password.begin(), password.end(), '\0');
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new PauseDialog{this, minutes, password},
        [](gpointer data, GClosure*) { delete static_cast<PauseDialog*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(password);
}

void Indicator::askSite() {
    GtkWidget* grid = gtk_grid_new();
    GtkWidget* site = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(site), "example.com or an address");
    gtk_entry_set_activates_default(GTK_ENTRY(site), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(site), 36);
    addRow(grid, 0, "_Block the site of:", site);
    GtkWidget* dialog = dialogWith("Add a site to the blocklist", grid);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            const auto* fields = static_cast<SiteDialog*>(data);
            const std::string site = siteOf(takeText(fields->site));
            if (response == GTK_RESPONSE_OK && !site.empty()) {
                CommandEnvelope envelope;
                envelope.action = CommandAction::addBlocked;
                envelope.blocklist = std::vector<std::string>{site};
                fields->indicator->send(std::move(envelope));
            }
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new SiteDialog{this, site}, [](gpointer data, GClosure*) { delete static_cast<SiteDialog*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

void Indicator::openReport() {
    const Moment now = wallClockNow();
    const ReportSummary summary = ReportSummary::make(
        StatsFiles::readDays(_paths.statsDir(), dayKeys(ReportRange::today, now, _calendar)),
        ReportRange::today, true, now, _calendar);
    // In the user's own cache, readable by nobody else: the statistics are theirs.
    const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / "vantry";
    const std::filesystem::path page = folder / "report-today.html";
    try {
        std::filesystem::create_directories(folder);
        writeFileAtomically(page, ReportPicture::html(summary, _calendar), {.mode = 0600});
    } catch (const std::exception& error) {
        tell("Today's report could not be written", error.what());
        return;
    }
    const std::string path = page.string();
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                       nullptr, &error)) {
        tell("Today's report is in " + path, error->message);
        g_error_free(error);
    }
}

}  // namespace vantry
