// The window's side of what the operations, polling and the search are
// handed: their views over the panels' widgets, and the reads of a pass
// through the operations.
// A rebuild of the panels replaces the widgets; these look them up anew on
// every call, and a widget that is gone takes nothing and gives "".
#pragma once

#include "ops/ops.h"
#include "poll/poller.h"
#include "scan/device_search.h"

namespace ttr {

class AppContext;

class WindowOpsView final : public OpsView {
public:
    explicit WindowOpsView(AppContext& app) : app_(app) {}

    OpsWidgets widgets() const override;
    void show_register_text(std::string_view name, const QString& text) override;
    ValueFeed* feed() override;

private:
    AppContext& app_;
};

class WindowPollView final : public PollView, public PassReads {
public:
    // `ops`: the operations' context, through which a pass reads.
    WindowPollView(AppContext& app, OpsContext ops) : app_(app), ops_(ops) {}

    bool polling_ticked() const override;
    void set_polling_ticked(bool ticked) override;
    QString interval_text() const override;
    void set_interval_text(const QString& text) override;
    void show_polling_title(const QString& text) override;
    void show_polling_off_title() override;

    void logged_read(const Register& reg) override;
    void show_value(const Register& reg, int value, const QString& label_text) override;
    ValueFeed* feed() override;

private:
    AppContext& app_;
    OpsContext ops_;
};

class WindowSearchView final : public SearchView {
public:
    explicit WindowSearchView(AppContext& app) : app_(app) {}

    QString port_text() const override;
    QString timeout_text() const override;
    ManualRow manual_row() const override;
    void set_manual_row(const ManualRow& row) override;
    void show_device_line(const QString& text) override;
    void enable_search_buttons(bool start, bool stop, bool connect) override;
    void connect_found_device() override;

private:
    AppContext& app_;
};

}  // namespace ttr
