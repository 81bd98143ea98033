// A 200 MB installation package through the update checker's download: TLS
// from the test update service, streamed to the private file with its MD5,
// closed, read back and checked, until `downloaded`. Baseline, alternated with
// it (A B B A) against the same URL: `curl --cacert <test CA> -o <file>` into
// the same folder's file system, then `md5sum <file>`, which writes and hashes
// what the checker writes and hashes. Reports ratio_to_curl_md5sum. The
// package starts with a shell line that exits at once, so the installer run
// after each download is short and left out of the time. Needs no rig (the
// update service listens on loopback).
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target services_update_download_bench
//   run: build/bench/bench/services/services_update_download_bench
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

// curl into a file, then md5sum of it; -1 when either fails or the sum differs.
qint64 curlMd5sumNs(const Setup& s)
{
    const QString token = nuvel::TEA(kKey).encrypt(QStringLiteral("default-appId/") + kTag);
    const QString file = s.base.filePath(QStringLiteral("curl.run"));
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                s.base.filePath(QStringLiteral("server/ca.pem")), QStringLiteral("-H"),
                QStringLiteral("X-Client-Token-Secret: ") + token, QStringLiteral("-H"),
                QStringLiteral("X-Release-Flavour: oem"), QStringLiteral("-H"), QStringLiteral("X-Release-Channel: released"),
                QStringLiteral("-o"), file, s.packageUrl});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        return -1;
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {file});
    if (!md5sum.waitForFinished(600000) || md5sum.exitCode() != 0)
        return -1;
    const qint64 ns = clock.nsecsElapsed();
    const bool same = QString::fromLatin1(md5sum.readAllStandardOutput().left(32)) == s.md5;
    QFile::remove(file);
    return same ? ns : -1;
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
    // The checker's download until `downloaded`, in ns; -1 when it failed.
    const auto download = [&checker]() -> qint64 {
        QSignalSpy downloaded(&checker, &nuvel::UpdateChecker::downloaded);
        QElapsedTimer clock;
        clock.start();
        if (!checker.UpdateApp(kTag))
            return -1;
        QEventLoop loop;
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::downloaded, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::failWhenDownloading, &loop, &QEventLoop::quit);
        QObject::connect(&checker, &nuvel::UpdateChecker::incorrectDownload, &loop, &QEventLoop::quit);
        if (downloaded.isEmpty())
            loop.exec();
        const qint64 ns = clock.nsecsElapsed();
        // Lets the installer end and its folder go before the next download.
        const bool settled = QTest::qWaitFor([] { return QDir(QDir::tempPath()).isEmpty(); }, 60000);
        return downloaded.isEmpty() || !settled ? -1 : ns;
    };
    int round = 0;
    for (auto _ : state) {
        // A B B A: a change of the machine's load weighs on both.
        qint64 checkerNs = -1;
        qint64 baseline = -1;
        if (++round % 2 != 0) {
            checkerNs = download();
            baseline = curlMd5sumNs(*g_setup);
        } else {
            baseline = curlMd5sumNs(*g_setup);
            checkerNs = download();
        }
        if (checkerNs < 0 || baseline < 0) {
            state.SkipWithError(checkerNs < 0 ? "download failed" : "curl or md5sum failed");
            return;
        }
        state.SetIterationTime(double(checkerNs) / 1e9);
        checkerTotal += checkerNs;
        curlTotal += baseline;
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
    state.counters["curl_md5sum_ms"] = double(curlTotal) / 1e6 / double(state.iterations());
    state.counters["ratio_to_curl_md5sum"] = curlTotal > 0 ? double(checkerTotal) / double(curlTotal) : 0.0;
}

BENCHMARK(BM_UpdatePackageDownload)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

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
