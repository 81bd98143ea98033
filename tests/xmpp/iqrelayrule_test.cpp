/*
 * Checks the relay rules as a truth table: for each rule, passes() is asked about all four stanza
 * types and acknowledges() once.
 */
#include "xmpp/iqrelayrule.h"

#include <gtest/gtest.h>

#include <array>

using xmpp::IqRelayRule;

TEST(IqRelayRuleTest, PassesEachTypeByRule)
{
    // Columns: error, get, set, result.
    const struct
    {
        IqRelayRule::Rule rule;
        std::array<bool, 4> passes;
    } table[] = {
        {IqRelayRule::Request, {false, true, true, false}},
        {IqRelayRule::AcknowledgedRequest, {false, true, true, false}},
        {IqRelayRule::ResultOnly, {false, false, false, true}},
        {IqRelayRule::NotResult, {true, true, true, false}},
        {IqRelayRule::Always, {true, true, true, true}},
    };
    // The order has to match the table's columns, since i picks both the type and its expected
    // flag.
    const QXmppIq::Type types[] = {QXmppIq::Error, QXmppIq::Get, QXmppIq::Set, QXmppIq::Result};
    for (const auto& row : table) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(IqRelayRule::passes(row.rule, types[i]), row.passes[i]) << row.rule << " type " << i;
        // Request and AcknowledgedRequest have equal rows above; this check tells them apart.
        EXPECT_EQ(IqRelayRule::acknowledges(row.rule), row.rule == IqRelayRule::AcknowledgedRequest);
    }
}
