#include "analytics/crashreport.h"
#include "analytics/crashuploadpolicy.h"
#include "analytics/sentrydsn.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

TEST(SentryDsnTest, OnlyAWellFormedDsnIsTaken)
{
    struct Case {
        QString text;
        QString envelopeUrl; // empty: refused
    } const cases[] = {
        {QStringLiteral("https://%1@o1.ingest.example/42").arg(kKey), QStringLiteral("https://o1.ingest.example/api/42/envelope/")},
        {QStringLiteral("\"http://%1@127.0.0.1:9000/7\"").arg(kKey), QStringLiteral("http://127.0.0.1:9000/api/7/envelope/")},
        {QStringLiteral("https://%1@[::1]:8443/3").arg(kKey.toUpper()), QStringLiteral("https://[::1]:8443/api/3/envelope/")},
        {QStringLiteral("ftp://%1@host/42").arg(kKey), {}},
        {QStringLiteral("https://%1@host/42").arg(kKey.left(31)), {}},
        {QStringLiteral("https://%1@host/42").arg(kKey.left(31) + QLatin1Char('g')), {}},
        {QStringLiteral("https://%1:secret@host/42").arg(kKey), {}},
        {QStringLiteral("https://%1@host/project").arg(kKey), {}},
        {QStringLiteral("https://%1@host/").arg(kKey), {}},
        {QStringLiteral("https://%1@host/prefix/42").arg(kKey), {}},
        {QStringLiteral("https://host/42"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto dsn = nuvel::SentryDsn::parse(c.text);
        ASSERT_EQ(bool(dsn), !c.envelopeUrl.isEmpty());
        if (!dsn)
            continue;
        EXPECT_EQ(dsn->envelopeUrl().toString(), c.envelopeUrl);
        EXPECT_FALSE(dsn->text().contains(QLatin1Char('"')));
        EXPECT_EQ(dsn->authHeader(), "Sentry sentry_version=7, sentry_key=" + dsn->publicKey().toLatin1());
    }
}

TEST(CrashUploadPolicyTest, StatusDecidesTheReportsFate)
{
    using Outcome = nuvel::CrashUploadPolicy::Outcome;
    const std::pair<int, Outcome> cases[] = {
        {200, Outcome::Delivered}, {202, Outcome::Delivered}, {299, Outcome::Delivered},
        {400, Outcome::Refused},   {401, Outcome::Refused},   {413, Outcome::Refused}, {499, Outcome::Refused},
        {408, Outcome::Retry},     {429, Outcome::Retry},     {500, Outcome::Retry},   {503, Outcome::Retry},
        {0, Outcome::Retry},       {302, Outcome::Retry},
    };
    for (const auto& [status, outcome] : cases)
        EXPECT_EQ(nuvel::CrashUploadPolicy::decide(status), outcome) << status;
}

const QByteArray kReport = "signal: 11\n"
                           "time: 1797465600.042\n"
                           "event_id: 0123456789abcdef0123456789abcdef\n"
                           "release: lumaro-cast@2.25.0+27456\n"
                           "environment: beta\n"
                           "user: SER-1\n"
                           "segment: edu\n"
                           "log: /data/log/run.log\n"
                           "backtrace:\n"
                           "/opt/lumaro/LumaroCast(_ZN12_GLOBAL__N_113onFatalSignalEi+0x2a)[0x55d0c0de1234]\n"
                           "/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)[0x7f0000003c05]\n"
                           "[0x7f0000000001]\n"
                           "/opt/lumaro/LumaroCast(main+0x10)[0x55d0c0de0010]\n"
                           "end\n";

TEST(CrashReportTest, ACompleteReportBecomesTheEvent)
{
    const auto report = nuvel::CrashReport::parse(kReport);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->logFilePath(), QStringLiteral("/data/log/run.log"));
    const QJsonObject event = report->event();
    EXPECT_EQ(event[QStringLiteral("timestamp")].toString(), QStringLiteral("2026-12-17T00:00:00.042Z"));
    EXPECT_EQ(event[QStringLiteral("user")][QStringLiteral("id")].toString(), QStringLiteral("SER-1"));
    const QJsonObject exception = event[QStringLiteral("exception")][QStringLiteral("values")][0].toObject();
    EXPECT_EQ(exception[QStringLiteral("type")].toString(), QStringLiteral("SIGSEGV"));
    EXPECT_EQ(exception[QStringLiteral("mechanism")][QStringLiteral("meta")][QStringLiteral("signal")][QStringLiteral("number")].toInt(), 11);
    const QJsonArray frames = exception[QStringLiteral("stacktrace")][QStringLiteral("frames")].toArray();
    ASSERT_EQ(frames.size(), 4);
    // Outermost first.
    EXPECT_EQ(frames[0][QStringLiteral("function")].toString(), QStringLiteral("main"));
    EXPECT_EQ(frames[0][QStringLiteral("instruction_addr")].toString(), QStringLiteral("0x55d0c0de0010"));
    EXPECT_FALSE(frames[1].toObject().contains(QStringLiteral("package")));
    EXPECT_FALSE(frames[2].toObject().contains(QStringLiteral("function")));
    EXPECT_EQ(frames[2][QStringLiteral("package")].toString(), QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"));
    EXPECT_EQ(frames[3][QStringLiteral("function")].toString(), QStringLiteral("_ZN12_GLOBAL__N_113onFatalSignalEi"));
}

TEST(CrashReportTest, AnythingButACompleteReportIsRefused)
{
    const QByteArray cases[] = {
        kReport.left(kReport.size() - 4),                                 // cut before its end line
        kReport.left(kReport.indexOf("backtrace:")) + "end\n",            // no backtrace line
        QByteArray(kReport).replace("event_id: 0123", "event_id: 0123x"), // malformed id
        QByteArray(kReport).replace("signal: 11\n", ""),                  // no signal
        QByteArray(kReport).replace("time: 1797465600.042", "time: soon"),
        QByteArray(kReport).replace("release: ", "release "),             // not a field
        QByteArray(kReport).replace("[0x7f0000000001]", "garbage"),       // not a frame
        QByteArray(kReport).replace("end\n", "end\n" + QByteArray(300 * 1024, '\n') + "end\n"),
        QByteArray(),
    };
    for (const QByteArray& text : cases)
        EXPECT_FALSE(nuvel::CrashReport::parse(text)) << text.left(400).toStdString();
}

} // namespace
