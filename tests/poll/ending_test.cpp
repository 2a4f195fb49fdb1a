// Closing the window while a polling worker is in the middle of a pass ends
// the process at once with status 0.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "device_fixture.h"

namespace ttr::testing {
namespace {

class PollEnding : public DeviceFixture {};  // for its QApplication only

TEST_F(PollEnding, ClosingTheWindowDuringAPassExitsWithStatus0) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TTR_POLL_ENDING_PROBE_EXE), {});
    ASSERT_TRUE(probe.waitForStarted());
    // The worker never leaves its pass: waiting for it would never end.
    const bool finished = probe.waitForFinished(20000);
    if (!finished) probe.kill();
    ASSERT_TRUE(finished) << "still running: closing waited for the polling worker";
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QString err = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("probe: polling on"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("probe: in a pass"))) << out.toStdString();
}

}  // namespace
}  // namespace ttr::testing
