// Every user-settings change is written and flushed at once on the GUI thread.
// Each case times a SettingsManager write and, in the same loop, a bare
// QSettings setValue + sync of the same value on an equal store (the baseline),
// and reports the ratio of the two.
// Needs no rig.
//   scripts/setup-deps
//   cmake --preset bench && cmake --build build/bench --target settings_flush_bench
//   run: build/bench/bench/app/settings_flush_bench
#include "app/core/appconfigurationmanager.h"
#include "app/core/settingsmanager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Write>
void compareWithQSettings(benchmark::State& state, const char* key, Write write)
{
    QTemporaryDir store;
    QTemporaryDir data;
    qputenv("LUMARO_SETTINGS_DIR", store.path().toLocal8Bit());
    nuvel::AppConfigurationManager configuration(nullptr);
    nuvel::SettingsManager settings(configuration, data.filePath(QStringLiteral("machine.key")));
    QSettings baseline(store.filePath(QStringLiteral("baseline.ini")), QSettings::IniFormat);

    Clock::duration ours{};
    Clock::duration bare{};
    int round = 0;
    for (auto _ : state) {
        const QString value = QStringLiteral("value-%1").arg(++round);
        const auto start = Clock::now();
        write(settings, value);
        const auto middle = Clock::now();
        baseline.setValue(QLatin1String(key), value);
        baseline.sync();
        ours += middle - start;
        bare += Clock::now() - middle;
    }
    state.counters["ratio_to_qsettings_sync"] = static_cast<double>(ours.count()) / static_cast<double>(bare.count());
}

void BM_PlainWrite(benchmark::State& state)
{
    compareWithQSettings(state, "proxy-ip",
                         [](nuvel::SettingsManager& settings, const QString& value) { settings.setProxyIp(value); });
}

void BM_ProtectedPasswordWrite(benchmark::State& state)
{
    compareWithQSettings(state, "proxy-password", [](nuvel::SettingsManager& settings, const QString& value) {
        settings.setProxyPassword(value);
    });
}

BENCHMARK(BM_PlainWrite);
BENCHMARK(BM_ProtectedPasswordWrite);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuorvelTechnologiesLtd"));
    QCoreApplication::setApplicationName(QStringLiteral("Marquel"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
