// A 200 MB installation package through the update checker's download: TLS
// from the test update service, streamed to the private file with its MD5,
// closed, read back and checked, until `downloaded`. Baseline, measured in the
// same run against the same URL: `curl --cacert <test CA> -o /dev/null`.
// Reports the ratio. The package starts with a shell line that exits at once,
// so the installer run after each download is short and left out of the time.
// Run by hand, after cmake --preset bench && cmake --build --preset bench:
// build/bench/bench/services/services_update_download_bench
#include "app/core/tea.h"
#include "services/updatecheckerlinux.h"

#include "testtools.h"
#include "updateserver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kKey = QStringLiteral("k3Y#lumaro-2025!");
const QString kTag = QStringLiteral("2.26.0");
constexpr qint64 kPackageBytes = 200LL * 1000 * 1000;

struct Setup
{
    QTemporaryDir base;
    std::unique_ptr<UpdateServer> server;
    QString packageUrl;
    QString md5;
    bool ready = false;
};
Setup* g_setup = nullptr;

bool prepare(Setup& s)
{
    const QString serverFolder = s.base.filePath(QStringLiteral("server"));
    const QString tmp = s.base.filePath(QStringLiteral("tmp"));
    QDir().mkpath(serverFolder);
    QDir().mkpath(tmp);
    QDir().mkpath(s.base.filePath(QStringLiteral("config")));
    qputenv("TMPDIR", QFile::encodeName(tmp));

    QFile package(serverFolder + QStringLiteral("/package.run"));
    if (!package.open(QIODevice::WriteOnly))
        return false;
    package.write("#!/bin/sh\nexit 0\n");
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 8));
    while (package.size() < kPackageBytes)
        package.write(block.constData(), qMin<qint64>(block.size(), kPackageBytes - package.size()));
    package.close();
    s.md5 = QString::fromLatin1(testing_tools::runTool(QStringLiteral("md5sum"), {package.fileName()}).left(32));

    s.server = std::make_unique<UpdateServer>(serverFolder, kKey);
    s.server->trustCa();
    s.packageUrl = s.server->url(QStringLiteral("/pkg/ok/package.run"));
    testing_tools::setUpConfiguration(s.base.filePath(QStringLiteral("config")),
                                      {{QStringLiteral("rest/updatehost"), s.server->base()},
                                       {QStringLiteral("rest/clienttokenkey"), kKey},
                                       {QStringLiteral("app/name"), QStringLiteral("App")}});
    s.server->setInfo(200, QJsonDocument(QJsonObject{{QStringLiteral("downloadUrl"), s.packageUrl},
                                                     {QStringLiteral("downloadSize"), kPackageBytes},
                                                     {QStringLiteral("md5Sum"), s.md5},
                                                     {QStringLiteral("appVersionCode"), 1},
                                                     {QStringLiteral("appVersionTag"), kTag},
                                                     {QStringLiteral("forced"), false}})
                               .toJson(QJsonDocument::Compact));
    return true;
}

qint64 curlNs(const Setup& s)
{
    const QString token = nuvel::TEA(kKey).encrypt(QStringLiteral("default-appId/") + kTag);
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                s.base.filePath(QStringLiteral("server/ca.pem")), QStringLiteral("-H"),
                QStringLiteral("X-Client-Token-Secret: ") + token, QStringLiteral("-H"),
                QStringLiteral("X-Release-Flavour: oem"), QStringLiteral("-H"), QStringLiteral("X-Release-Channel: released"),
                QStringLiteral("-o"), QStringLiteral("/dev/null"), s.packageUrl});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed();
}

void BM_UpdatePackageDownload(benchmark::State& state)
{
    if (!g_setup || !g_setup->ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    nuvel::UpdateCheckerLinux checker;
    QSignalSpy announced(&checker, &nuvel::UpdateChecker::newUpdateAvailable);
    checker.check(QStringLiteral("2.25.0.27456"));
    if (!announced.wait(60000)) {
        state.SkipWithError("no announcement");
        return;
    }
    qint64 checkerTotal = 0;
    qint64 curlTotal = 0;
    for (auto _ : state) {
        QSignalSpy downloaded(&checker, &nuvel::UpdateChecker::downloaded);
        QSignalSpy failed(&checker, &nuvel::UpdateChecker::failWhenDownloading);
        QSignalSpy incorrect(&checker, &nuvel::UpdateChecker::incorrectDownload);
        QElapsedTimer clock;
        clock.start();
        if (!checker.UpdateApp(kTag)) {
            state.SkipWithError("download not started");
            return;
        }
        QEventLoop loop;
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::downloaded, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::failWhenDownloading, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::incorrectDownload, &loop, &QEventLoop::quit);
        if (downloaded.isEmpty())
            loop.exec();
        const qint64 checkerNs = clock.nsecsElapsed();
        if (downloaded.isEmpty()) {
            state.SkipWithError("download failed");
            return;
        }
        state.PauseTiming();
        // Lets the installer end and its folder go before the next round.
        QTest::qWaitFor([&] { return QDir(QDir::tempPath()).isEmpty(); }, 60000);
        const qint64 baseline = curlNs(*g_setup);
        state.ResumeTiming();
        if (baseline < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(double(checkerNs) / 1e9);
        checkerTotal += checkerNs;
        curlTotal += baseline;
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
    state.counters["curl_ms"] = double(curlTotal) / 1e6 / double(state.iterations());
    state.counters["ratio_to_curl"] = curlTotal > 0 ? double(checkerTotal) / double(curlTotal) : 0.0;
}

BENCHMARK(BM_UpdatePackageDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_setup = new Setup;
    g_setup->ready = g_setup->base.isValid() && prepare(*g_setup);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_setup;
    return 0;
}
