// A DeviceManagerApp under the offscreen platform with scripted dialogs, its
// progress lines captured, a fixed port list and a program directory of its
// own.
#pragma once

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <sstream>

#include "app/device_manager_app.h"
#include "link/ports.h"
#include "qt_test_app.h"
#include "ui/dialogs.h"

namespace ttr::testing {

class AppFixture : public ::testing::Test {
protected:
    // The port lister and the extra ports are set through free functions and outlive any one app,
    // so they are put in place before start() builds the app and reset in TearDown.
    void SetUp() override {
        ensure_qt_application();
        set_port_lister([] { return std::optional<std::vector<std::string>>({"/dev/ttyS0", "/dev/ttyS1"}); });
        set_extra_ports({});
    }
    void TearDown() override {
        // The app goes first, while the lister it was started with is still installed.
        app.reset();
        set_port_lister({});
        set_extra_ports({});
    }
    // Not called by SetUp, so a test can first set extra ports, lock the program folder or copy
    // data files into it.
    void start() {
        DeviceManagerApp::Options options;
        options.dialogs = &dialogs;
        options.out = &out;
        options.program_dir = program.path();
        options.documents_dir = documents.path();
        options.resource_mode = ResourceMode{false, std::nullopt};
        app = std::make_unique<DeviceManagerApp>(options);
    }

    QStringList log_lines() const {
        // Text ending in a line break splits into one empty piece too many: "a\nb\n" gives "a",
        // "b" and "".
        QStringList lines = app->widgets().log_text->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }
    // The lines without their "[HH:MM:SS] " stamps.
    QStringList log_messages() const {
        static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
        QStringList lines = log_lines();
        for (QString& line : lines) line.remove(stamp);
        return lines;
    }

    QTemporaryDir program;
    QTemporaryDir documents;
    ScriptedDialogs dialogs;
    std::ostringstream out;
    // Declared last and so destroyed first: its options point at dialogs and out.
    std::unique_ptr<DeviceManagerApp> app;
};

}  // namespace ttr::testing
