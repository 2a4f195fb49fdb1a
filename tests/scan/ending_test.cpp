// Closing the window while the search thread runs.
#include <QProcess>

#include "device_fixture.h"

namespace ttr::testing {
namespace {

using SearchEnding = DeviceFixture;  // only for its application object

TEST_F(SearchEnding, ClosingTheWindowDuringASweepEndsAtOnceWithZero) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TTR_SCAN_ENDING_PROBE_EXE), {});
    ASSERT_TRUE(probe.waitForStarted());
    // A sweep of 7650 tries of 0.5 s: an ending that waited for it would hang here.
    const bool finished = probe.waitForFinished(20000);
    if (!finished) probe.kill();
    const std::string out = probe.readAllStandardOutput().toStdString();
    const std::string err = probe.readAllStandardError().toStdString();
    ASSERT_TRUE(finished) << "still running: closing waited for the search";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(probe.exitCode(), 0) << err;
    EXPECT_NE(out.find("probe: search running"), std::string::npos) << out;
}

}  // namespace
}  // namespace ttr::testing
