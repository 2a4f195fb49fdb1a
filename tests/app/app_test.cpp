/*
 * Runs a whole DeviceManagerApp without a device and checks what the operator would see: widget
 * states, log lines, dialogs and windows. Each test calls start() itself, after any setup that
 * must exist before the app does, then acts through the app's methods, button clicks or key
 * presses. Results are read back from the widgets, from the captured log and from the calls
 * recorded by the scripted dialogs. Work that reaches the window through the event loop, such as
 * the first port list and log lines from another thread, needs pump_until before it is checked.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <map>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "modbus/registers.h"
#include "trend/trend.h"
#include "trend/trend_window.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "unwritable_folder.h"

namespace ttr {
namespace {

// The only log line after a start. Tests compare the whole log with it to show that nothing else
// was written, or that the log began anew.
const QString kStartup = QStringLiteral("Программа инициализирована. Выбрано устройство ПРЗ7-ЖШ31948-Ю4КЦ.");

// Everything update_connection_status could change, for every widget of the
// content area.
struct WidgetState {
    bool enabled;
    QString text;
    bool checked;
    QString fg, bg;
    // Comparing two snapshots as maps relies on this member-by-member equality.
    bool operator==(const WidgetState&) const = default;
};
using Snapshot = std::map<const QWidget*, WidgetState>;

// Takes in the descendants at every depth, but not the area itself. The keys are widget addresses,
// so two snapshots are equal only if the very same widgets exist in both; a rebuilt panel would
// differ even if it looked identical.
Snapshot snapshot(const QWidget* area) {
    Snapshot s;
    for (const QWidget* w : area->findChildren<QWidget*>()) {
        QString text;
        bool checked = false;
        if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        // QAbstractButton covers check boxes as well as push buttons, so the checked state of both
        // is recorded.
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
            text = button->text();
            checked = button->isChecked();
        }
        if (auto* edit = qobject_cast<const QLineEdit*>(w)) text = edit->text();
        s[w] = {w->isEnabled(), text, checked, look::foreground(w), look::background(w)};
    }
    return s;
}

// Collects the captions as a set, so order doesn't matter and two enabled buttons with the same
// caption count once. isEnabled() is also false for a button inside a disabled parent.
std::set<QString> enabled_buttons(const QWidget* root) {
    std::set<QString> out;
    for (const QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->isEnabled()) out.insert(b->text());
    }
    return out;
}

using AppTest = testing::AppFixture;

TEST_F(AppTest, LookRightAfterStart) {
    start();
    EXPECT_EQ(app->window().root->windowTitle(), QStringLiteral("Управление ТТР"));
    // The expected size is worked out from the screen the window is really on, so the test doesn't
    // depend on the size of the offscreen display.
    EXPECT_EQ(app->window().root->size(), opening_size(app->window().root->screen()->availableGeometry()));
    EXPECT_EQ(app->widgets().status_text->text(), QStringLiteral("НЕ ПОДКЛЮЧЕНО"));
    EXPECT_EQ(look::foreground(app->widgets().status_text), QStringLiteral("#e74c3c"));
    EXPECT_EQ(look::foreground(app->widgets().status_indicator), QStringLiteral("#e74c3c"));
    // The set must match exactly: a button wrongly left enabled fails the test just as a missing
    // one does.
    EXPECT_EQ(enabled_buttons(app->window().root),
              (std::set<QString>{"Шина", "Графики", "Помощь", "Обновить", "ПОДКЛЮЧИТЬ", "АВТОПОИСК", "Очистить лог", "Сохранить лог"}));
    EXPECT_FALSE(app->widgets().auto_poll_cb->isEnabled());
    EXPECT_FALSE(app->widgets().auto_poll_var.get());
    EXPECT_FALSE(app->widgets().poll_interval_entry->isEnabled());
    EXPECT_FALSE(app->widgets().apply_interval_btn->isEnabled());

    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 1);
    // The startup text contains a dot, which would match any character if it were not escaped. The
    // anchors make sure that nothing but the stamp stands around the text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] ") + QRegularExpression::escape(kStartup) + "$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();

    struct Field {
        const char* name;
        // A pointer to member lets one table name fields of different panels; the loop below
        // applies it to the live widgets with .* and reports the field's name on a mismatch.
        TextVar Rs485Widgets::*var;
        QString value;
    };
    const Field fields[] = {
        {"port", &Rs485Widgets::port_var, "COM1"},         {"timeout", &Rs485Widgets::timeout_var, "0.1"},
        {"address", &Rs485Widgets::address_var, "1"},      {"baud", &Rs485Widgets::manual_baud_var, "9600"},
        {"parity", &Rs485Widgets::manual_parity_var, "Нет"}, {"stop bits", &Rs485Widgets::manual_stopbits_var, "1"},
        {"interval", &Rs485Widgets::poll_interval_var, "3"}, {"conn address", &Rs485Widgets::conn_address_var, "1"},
        {"conn baud", &Rs485Widgets::conn_baud_var, "9600"}, {"conn parity", &Rs485Widgets::conn_parity_var, "Нет"},
        {"conn stop bits", &Rs485Widgets::conn_stopbits_var, "1"},
        {"parameter", &Rs485Widgets::param_var, "NHWD_TIMEOUT_S"}, {"value", &Rs485Widgets::param_value_var, ""},
    };
    for (const auto& f : fields) EXPECT_EQ((app->widgets().*f.var).get(), f.value) << f.name;
    EXPECT_EQ(app->window().device_var.get(), QStringLiteral("ПРЗ7-ЖШ31948-Ю4КЦ"));
    // The port list is filled in after start() returns, so the event loop has to run before the
    // entries can be counted.
    ASSERT_TRUE(testing::pump_until([this] { return !app->port_list_pending(); }));
    EXPECT_EQ(app->widgets().port_combo->count(), 2);  // the listed ports; "COM1" is shown all the same
    EXPECT_EQ(app->widgets().values_title->text(), QStringLiteral("Текущие значения (автообновление отключено)"));
    EXPECT_EQ(look::foreground(app->widgets().values_title), QStringLiteral("#7f8c8d"));
    EXPECT_EQ(app->widgets().channel_button->text(), QStringLiteral("Статус"));
    EXPECT_EQ(app->widgets().device_info_label->text(),
              QStringLiteral("Адрес: --, Скорость: --, Четность: --, Стоп-биты: --, Штрих-код: --, "
                             "Время сборки ПО: --, Макс. задержка: --"));
}

TEST_F(AppTest, QtsOwnDialogTextsAreRussian) {
    start();
    // Without the installed Qt catalogue the lookups below would return the English source texts,
    // which says nothing about the app.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm"))) {
        GTEST_SKIP() << "qtbase_ru.qm is not installed (Debian package qt6-translations-l10n)";
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Сохранить"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST_F(AppTest, PanelsStandInTheirOrderWithTheirTitles) {
    start();
    QStringList titles;
    // Only direct children are taken, because the polling box is a group box too but sits inside
    // the settings panel; a deep search would list it among the panels. It is checked separately
    // below.
    for (const QGroupBox* box : app->window().content_frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        titles << box->title();
    }
    EXPECT_EQ(titles, (QStringList{"Настройки подключения", "Текущие значения", "Input-регистры",
                                   "Holding-регистры", "Лог сообщений"}));
    EXPECT_EQ(app->widgets().auto_poll_frame->title(), QStringLiteral("Автоматический опрос реле"));
    EXPECT_TRUE(app->widgets().settings_frame->isAncestorOf(app->widgets().auto_poll_frame));
}

TEST_F(AppTest, ConnectedLookAndBackRestoresEveryWidget) {
    start();
    // Taken before the channel button is altered, so the comparison after disconnecting also
    // proves that the button gets its first caption and colour back.
    const Snapshot initial = snapshot(app->window().content_frame);
    const QStringList log_before = log_lines();
    // What the channel switch shows while connected.
    app->widgets().channel_button->setText(QStringLiteral("Выключить"));
    look::set_background(app->widgets().channel_button, look::kGreen);

    app->update_connection_status(true);
    const Snapshot connected = snapshot(app->window().content_frame);
    EXPECT_EQ(app->widgets().status_text->text(), QStringLiteral("ПОДКЛЮЧЕНО"));
    EXPECT_EQ(look::foreground(app->widgets().status_text), QStringLiteral("#27ae60"));
    EXPECT_EQ(look::foreground(app->widgets().status_indicator), QStringLiteral("#27ae60"));
    // Compared with the list after start, the connect and search buttons have gone, while the
    // disconnect, read and write buttons have come in.
    EXPECT_EQ(enabled_buttons(app->window().root),
              (std::set<QString>{"Шина", "Графики", "Помощь", "Обновить", "INT_TEMP", "INT_TEMP_OFF", "VCC_MV", "Статус INPUT",
                                 "SYS_STATUS", "MB_ERROR_CNT", "INT_TEMP_ON", "FUNC_STATUS", "MB_LAST_ERROR",
                                 "Выключить", "ОТКЛЮЧИТЬ", "Применить", "Записать", "Отправить", "Получить",
                                 "Очистить лог", "Сохранить лог"}));
    EXPECT_TRUE(app->widgets().auto_poll_cb->isEnabled());
    EXPECT_TRUE(app->widgets().poll_interval_entry->isEnabled());
    EXPECT_EQ(app->widgets().channel_button->text(), QStringLiteral("Выключить"));  // step 9 only when disconnecting

    // A repeated call with the same status must change nothing, for connecting here and for
    // disconnecting below.
    app->update_connection_status(true);
    EXPECT_EQ(snapshot(app->window().content_frame), connected);

    app->update_connection_status(false);
    EXPECT_EQ(snapshot(app->window().content_frame), initial);
    app->update_connection_status(false);
    EXPECT_EQ(snapshot(app->window().content_frame), initial);
    EXPECT_EQ(log_lines(), log_before);  // polling was off: not switched off again
}

TEST_F(AppTest, DisconnectingWithPollingOnSwitchesPollingOff) {
    start();
    app->update_connection_status(true);
    // The check box and the state flag are set by hand, so the app looks as if it were polling
    // without toggle_auto_polling() having run. Disconnecting has to clear both.
    app->widgets().auto_poll_var.set(true);
    app->state().auto_polling_enabled = true;

    app->update_connection_status(false);

    EXPECT_FALSE(app->widgets().auto_poll_var.get());
    EXPECT_FALSE(app->state().auto_polling_enabled.load());
    EXPECT_EQ(log_messages().back(), QStringLiteral("⏹️ Автоматический опрос реле ВЫКЛЮЧЕН"));
    EXPECT_EQ(app->widgets().values_title->text(), QStringLiteral("Текущие значения (автообновление отключено)"));
    EXPECT_EQ(app->widgets().channel_button->text(), QStringLiteral("Статус"));
}

TEST_F(AppTest, DevicePickRebuildsThePanelsAndKeepsTheState) {
    start();
    // A QPointer turns null when its label is deleted, which tells a real rebuild from a mere
    // reset of the old widgets' texts.
    QPointer<QLabel> old_status = app->widgets().status_text.data();
    app->widgets().address_var.set(QStringLiteral("7"));
    app->widgets().port_var.set(QStringLiteral("/dev/ttyS1"));
    app->services().log(QStringLiteral("something"));
    app->update_connection_status(true);
    // update_connection_status() is called for the look; the state fields are set here by the test
    // itself, to values that differ from a fresh start.
    app->state().is_connected = true;
    app->state().device_address = 7;

    // Emitting the signal stands in for the operator picking an entry. QComboBox sends activated
    // even if the choice is unchanged, so picking the same device again also rebuilds.
    emit app->window().device_combo->activated(0);  // the entry already shown

    // Checked without running the event loop, so the old panels must be gone by the time the
    // signal returns.
    EXPECT_TRUE(old_status.isNull());
    ASSERT_TRUE(app->widgets().status_text);
    EXPECT_EQ(app->widgets().status_text->text(), QStringLiteral("НЕ ПОДКЛЮЧЕНО"));
    EXPECT_EQ(app->widgets().address_var.get(), QStringLiteral("1"));
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("COM1"));
    EXPECT_FALSE(app->widgets().disconnect_btn->isEnabled());
    EXPECT_TRUE(app->widgets().manual_connect_btn->isEnabled());
    // Everything held in widgets starts over, including the log and the edited fields, whereas the
    // connection flag and the address in state() survive, as the next two checks show.
    EXPECT_EQ(log_messages(), QStringList{kStartup});
    EXPECT_TRUE(app->state().is_connected.load());
    EXPECT_EQ(app->state().device_address.load(), 7);
    // Still five panels: the old ones were replaced, not joined by a second set.
    EXPECT_EQ(app->window().content_frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly).size(), 5);
}

TEST_F(AppTest, ExtraPortIsListedAndShownFirst) {
    // Must come before start(), since the port field already shows this port when start() returns.
    set_extra_ports({"/dev/pts/9"});
    start();
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("/dev/pts/9"));
    ASSERT_TRUE(testing::pump_until([this] { return !app->port_list_pending(); }));
    // Index 2 follows the fixture's two listed ports: the extra port is last in the list although
    // it is the one preselected.
    EXPECT_EQ(app->widgets().port_combo->itemText(2), QStringLiteral("/dev/pts/9"));
}

TEST_F(AppTest, RefreshListsThePortsAndSelectsTheFirst) {
    start();
    // Swapped after the start, so the click has to ask the lister again instead of showing what it
    // found earlier.
    set_port_lister([] { return std::optional<std::vector<std::string>>({"/dev/ttyUSB0", "/dev/ttyUSB1"}); });
    app->widgets().refresh_btn->click();
    EXPECT_EQ(app->widgets().port_combo->count(), 2);
    // The count was two with the old lister as well; it is the names that prove the list is new.
    EXPECT_EQ(app->widgets().port_combo->itemText(0), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(app->widgets().port_var.get(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(log_messages().back(), QStringLiteral("Список COM-портов обновлен"));
}

TEST_F(AppTest, LogLinesFromAnyThreadKeepTheirOrderAndStamp) {
    start();
    const QTime before = QTime::currentTime();
    app->services().log(QStringLiteral("from the GUI thread"));
    const QTime after = QTime::currentTime();
    // QTime has no date, so a run from 23:59:59 to 00:00:00 would make the range checks below
    // meaningless.
    if (after < before) GTEST_SKIP() << "ran across midnight";
    const QString gui_line = log_lines().back();
    // In "[12:34:56] text" the bracket is character 0 and the time fills characters 1 to 8; the
    // rest, from the space on, starts at 10.
    const QTime stamp = QTime::fromString(gui_line.mid(1, 8), QStringLiteral("HH:mm:ss"));
    EXPECT_TRUE(stamp.isValid()) << gui_line.toStdString();
    // The stamp has whole seconds only. With before at 12:34:56.700 a correct stamp reads
    // 12:34:56.000, so before is cut to the second as well.
    EXPECT_GE(stamp, QTime(before.hour(), before.minute(), before.second()));
    EXPECT_LE(stamp, after);
    EXPECT_EQ(gui_line.mid(10), QStringLiteral(" from the GUI thread"));

    std::thread worker([this] {
        for (int i = 0; i < 200; ++i) app->services().log(QStringLiteral("worker %1").arg(i));
    });
    worker.join();
    // join() only shows that the worker has made its calls; its lines reach the log widget once
    // events run here. The 202 lines are the startup line, the GUI thread's line and the worker's
    // 200.
    ASSERT_TRUE(testing::pump_until([this] { return log_lines().size() == 202; }));
    const QStringList messages = log_messages();
    // Indexes 0 and 1 hold the two earlier lines, so "worker 0" stands at 2 and "worker 199" at
    // 201.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(messages[2 + i], QStringLiteral("worker %1").arg(i));
}

TEST_F(AppTest, ClearThenSaveWritesTheOneLineAndTheExtraLineEnding) {
    start();
    app->services().log(QStringLiteral("a"));
    app->clear_log();
    EXPECT_EQ(log_messages(), QStringList{QStringLiteral("Лог очищен")});
    // Kept with its stamp before saving, because the save adds a line of its own to the log that
    // must not be in the file.
    const QString cleared_line = log_lines().front();
    // Nothing in this test creates the logs folder, so the save has to make it.
    const QString path = QDir(program.path()).filePath(QStringLiteral("logs/saved.txt"));
    dialogs.answer_save(path);

    app->save_log();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].save.initial_dir, program.path() + QStringLiteral("/logs"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
#ifdef Q_OS_WIN
    // One line ending closes the log line and the second is the extra one. The file is read in
    // binary mode, so the platform's own line endings are visible.
    EXPECT_EQ(file.readAll(), cleared_line.toUtf8() + "\r\n\r\n");
#else
    EXPECT_EQ(file.readAll(), cleared_line.toUtf8() + "\n\n");
#endif
    EXPECT_EQ(log_messages(), (QStringList{QStringLiteral("Лог очищен"), QStringLiteral("💾 Лог сохранен в файл: %1").arg(path)}));
}

TEST_F(AppTest, CancelledOrFailedSaveChangesNothingElse) {
    start();
    app->save_log();  // no answer scripted: cancelled
    EXPECT_EQ(log_messages(), QStringList{kStartup});
    // The folder must not appear merely because the dialog was opened; a cancelled save leaves no
    // trace on disk.
    EXPECT_FALSE(QFileInfo::exists(program.path() + QStringLiteral("/logs")));

    dialogs.fail_save(QStringLiteral("dialog failed"));
    app->save_log();
    // A failing dialog adds one error line carrying its message, and the cancelled save before it
    // added none.
    EXPECT_EQ(log_messages(), (QStringList{kStartup, QStringLiteral("❌ Ошибка сохранения: dialog failed")}));
}

TEST_F(AppTest, SaveDialogsOfAnInstalledProgramStartInTheDocumentsAndRememberTheirFolders) {
    // As /usr/bin is for the user of an installed package.
    const testing::UnwritableFolder locked(program.path());
    if (!locked.made()) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    start();
    const QString own = documents.path() + QStringLiteral("/ttr-control");
    // Lists the starting folder of each save dialog so far, oldest first, for the log and the CSV
    // alike.
    const auto starts = [this] {
        QStringList dirs;
        for (const auto& call : dialogs.of_kind(ScriptedDialogs::Kind::SaveFile)) dirs << call.save.initial_dir;
        return dirs;
    };

    const QString elsewhere = documents.path() + QStringLiteral("/elsewhere");
    dialogs.answer_save(elsewhere + QStringLiteral("/log.txt"));
    app->save_log();
    ASSERT_TRUE(QFile::exists(elsewhere + QStringLiteral("/log.txt")));
    app->save_log();  // cancelled: opens where the last one went
    // The CSV's dialog starts alike and has a memory of its own.
    app->show_trends();
    ASSERT_TRUE(app->trend().window());
    app->trend().window()->save_csv_btn->click();  // cancelled
    // First the log with nothing remembered, then the log again after a save in elsewhere, then
    // the CSV, which still starts in the default folder because the log's choice doesn't affect
    // it.
    EXPECT_EQ(starts(), (QStringList{own, elsewhere, own}));

    // Enter in the program's folder, where the dialog used to start: the
    // save fails, says why and where, and the log stays as it was.
    const QStringList before = log_messages();
    const QString refused = program.path() + QStringLiteral("/device_log.txt");
    dialogs.answer_save(refused);
    app->save_log();
    const QStringList after = log_messages();
    // Exactly one line is added, and the next check shows that the earlier ones are untouched.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_TRUE(after.back().startsWith(QStringLiteral("❌ Ошибка сохранения: "))) << after.back().toStdString();
    EXPECT_TRUE(after.back().endsWith(refused)) << after.back().toStdString();
    EXPECT_FALSE(QFile::exists(refused));
    app->save_log();  // a failed save is not remembered
    // This is the fifth dialog. The log's memory still holds the folder of its one successful
    // save, not the program folder refused just before.
    EXPECT_EQ(starts().back(), elsewhere);
}

// An ASSERT in a helper returns from the helper only. If the file can't be opened, the failure is
// recorded but the calling test goes on.
void write_help_file(const QTemporaryDir& program) {
    QFile help(QDir(program.path()).filePath(QStringLiteral("help.txt")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("Справка");
}

// Help windows are direct children of the main window that are windows in their own right;
// isWindow() keeps out ordinary child widgets, and the title keeps out other windows.
int help_windows(const QWidget* root) {
    int windows = 0;
    for (const QWidget* w : root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() && w->windowTitle() == QStringLiteral("Справка")) ++windows;
    }
    return windows;
}

TEST_F(AppTest, HelpButtonShowsTheBoxOrOpensWindows) {
    start();
    app->window().help_btn->click();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Файл справки не найден:\nhelp.txt"));

    // Written while the app is running, so the file must be looked for at each click and not once
    // at startup.
    write_help_file(program);
    app->window().help_btn->click();
    app->window().help_btn->click();
    // Still only the box from the first click. The two later clicks each opened a window of their
    // own instead of reusing one.
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(help_windows(app->window().root), 2);
}

TEST_F(AppTest, F1OpensTheHelpAndCtrlSSavesTheLog) {
    start();
    write_help_file(program);
    app->window().root->show();
    app->window().root->activateWindow();
    // Shortcuts depend on the window being active, so the test waits for that before sending keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window().root));

    // The key goes to the log here and Ctrl+S to the port list below, so both shortcuts must work
    // while a child widget receives the keys.
    QTest::keyClick(app->widgets().log_text, Qt::Key_F1);
    EXPECT_EQ(help_windows(app->window().root), 1);

    // The help window may have taken the activation, so the main window has to get it back before
    // the next shortcut.
    app->window().root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window().root));
    const QString path = documents.path() + QStringLiteral("/saved.txt");
    dialogs.answer_save(path);
    QTest::keyClick(app->widgets().port_combo, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.of_kind(ScriptedDialogs::Kind::SaveFile).size(), 1u);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(log_messages().back(), QStringLiteral("💾 Лог сохранен в файл: %1").arg(path));
}

TEST_F(AppTest, TheDeviceLineAndTheValuesCanBeSelectedWithTheMouse) {
    start();
    // Shown so that the label is laid out; the click position below is taken from its real height.
    app->window().root->show();
    std::vector<QLabel*> labels = {app->widgets().device_info_label};
    for (const Register* reg : kLiveRegisters) labels.push_back(app->widgets().value_label(reg->name));
    for (QLabel* label : labels) {
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << label->text().toStdString();
    }
    // A double click selects the word under the pointer, for the clipboard.
    QTest::mouseDClick(app->widgets().device_info_label, Qt::LeftButton, {}, QPoint(5, app->widgets().device_info_label->height() / 2));
    // Five pixels from the left edge lies in the first word. The selection stops before the colon,
    // so only the word itself is picked.
    EXPECT_EQ(app->widgets().device_info_label->selectedText(), QStringLiteral("Адрес"));
}

TEST_F(AppTest, StartsWithoutAnyDataFile) {
    start();
    std::istringstream lines(out.str());
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    // The program folder is empty here, so the output is the mode line and one failure for each
    // icon. Missing files are reported, and the window still comes up with its title text and
    // working widgets.
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(QString::fromStdString(printed[0]), QStringLiteral("📁 Запущено как скрипт, папка: %1").arg(program.path()));
    // Only the beginning is compared, since the rest of the message is detail this test doesn't
    // fix.
    EXPECT_TRUE(QString::fromStdString(printed[1]).startsWith(QStringLiteral("❌ Не удалось загрузить иконку окна: ")));
    EXPECT_TRUE(QString::fromStdString(printed[2]).startsWith(QStringLiteral("❌ Не удалось загрузить иконку заголовка: ")));
    EXPECT_EQ(app->window().title_label->text(), QStringLiteral("Программа коммуникации RS-485"));
    EXPECT_TRUE(app->window().title_icon.isNull());
    EXPECT_TRUE(app->window().help_btn);
    EXPECT_TRUE(app->widgets().log_text);
}

TEST_F(AppTest, ShippedDataFilesGiveIconAndTitleImage) {
    // The files are copied before start() because the icons are loaded while the app is being
    // built.
    for (const char* name : {"3.png", "4.png", "4.ico", "help.txt"}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(TTR_RESOURCES_DIR "/") + name, QDir(program.path()).filePath(name)));
    }
    start();
    const QString printed = QString::fromStdString(out.str());
    EXPECT_TRUE(printed.contains(QStringLiteral("✅ Иконка окна загружена из: %1/4.ico").arg(program.path())));
    EXPECT_TRUE(printed.contains(QStringLiteral("✅ Иконка заголовка загружена из: %1/3.png").arg(program.path())));
    EXPECT_FALSE(app->window().root->windowIcon().isNull());
    EXPECT_FALSE(app->window().title_icon.isNull());
    // The help text is valid UTF-8 and opens.
    app->window().help_btn->click();
    // No dialog call means that the help button found the file; otherwise the box saying it is
    // missing would have been recorded.
    EXPECT_TRUE(dialogs.calls.empty());
}

}  // namespace
}  // namespace ttr
