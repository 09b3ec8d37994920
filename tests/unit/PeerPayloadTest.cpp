#include "state/link/PeerPayload.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

const LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Windows PC"_s, 47820, false};

TEST(PeerPayload, WritersEmitKeysInOrderAndOptionalOnesOnlyWithValues)
{
    EXPECT_EQ(payload::text(u"Notes"_s, me, u"hi"_s),
        R"({"type":"text","channel":"Notes","from":"fp-me","alias":"Desk","text":"hi"})");
    EXPECT_EQ(payload::channel(u"Trip"_s, me), R"({"type":"channel","channel":"Trip","from":"fp-me","alias":"Desk"})");
    EXPECT_EQ(payload::file(false, u""_s, me, u"a.png"_s, 12),
        R"({"type":"file","channel":"","from":"fp-me","alias":"Desk","name":"a.png","size":12})");
    EXPECT_EQ(payload::offer(true, u"Docs"_s, me, u"b.pdf"_s, 3, u"ab"_s, u"id1"_s, u"tok"_s),
        R"({"type":"offer","channel":"Docs","from":"fp-me","alias":"Desk","name":"b.pdf","size":3,)"
        R"("sha256":"ab","id":"id1","token":"tok","burn_after_read":true})");
    EXPECT_EQ(payload::pairRequest(me, std::nullopt, u"10.0.0.2"_s, 47820),
        R"({"type":"pair_request","from":"fp-me","alias":"Desk","ip":"10.0.0.2","port":47820})");
    EXPECT_EQ(payload::pairAccept(me, u"QUJD"_s, std::nullopt, 1),
        R"({"type":"pair_accept","from":"fp-me","alias":"Desk","avatar":"QUJD","port":1})");
    EXPECT_EQ(payload::profile(me, std::nullopt), R"({"type":"profile","from":"fp-me","alias":"Desk"})");
}

TEST(PeerPayload, ReadingTakesOnlyValuesOfTheRightType)
{
    const auto text = payload::parse(R"({"type":"text","from":"fp","alias":7,"channel":null})");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->from, u"fp"_s);
    EXPECT_EQ(text->alias, u""_s);
    EXPECT_FALSE(text->channel.has_value());
    EXPECT_EQ(text->text, u"{\"type\":\"text\",\"from\":\"fp\",\"alias\":7,\"channel\":null}"_s)
        << "without a text key the whole content is the message";

    const auto file
        = payload::parse(R"({"type":"file","from":"fp","name":"a.png","size":12.9,"burn_after_read":"true"})");
    EXPECT_EQ(file->size, 12);
    EXPECT_FALSE(file->burnAfterRead);
    const auto offer
        = payload::parse(R"({"type":"offer","from":"fp","name":"b","size":1,"id":"i","burn_after_read":true})");
    EXPECT_EQ(offer->sha256, u""_s);
    EXPECT_FALSE(offer->token.has_value());
    EXPECT_TRUE(offer->burnAfterRead);
    EXPECT_FALSE(payload::parse(R"({"type":"pair_request","from":"f"})")->port.has_value());
}

TEST(PeerPayload, NonObjectsAreDroppedAndBadNumbersOrTextAreMalformed)
{
    for (const QByteArray &dropped :
        {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("\"text\""), QByteArray()})
        EXPECT_FALSE(payload::parse(dropped).has_value()) << dropped.constData();
    for (const QByteArray &malformed :
        {QByteArray(R"({"type":"file","size":"12"})"), QByteArray(R"({"type":"pair_accept","port":[1]})"),
            QByteArray(R"({"type":"offer","size":1e300})"), QByteArray("{\"type\":\"text\",\"text\":\"\xff\"}")})
        EXPECT_THROW(payload::parse(malformed), payload::MalformedPayload) << malformed.constData();
}

// A hostile peer's payload must not make the parser build a tree many times its size.
TEST(PeerPayload, DeepOrSprawlingPayloadsAreDroppedUnparsedWhileBracketsInTextAreKept)
{
    const QByteArray deep = QByteArray(R"({"type":"text","from":"fp","x":)") + QByteArray(4 * 1024 * 1024, '[');
    const QByteArray nested = R"({"type":"text","from":"fp","x":[[[[[[[[[1]]]]]]]]]})";
    QByteArray sprawling = R"({"type":"text","from":"fp","x":[0)";
    for (int i = 0; i < 1000; ++i)
        sprawling += ",0";
    sprawling += "]}";
    for (const QByteArray &dropped : {deep, nested, sprawling})
        EXPECT_FALSE(payload::parse(dropped).has_value()) << dropped.left(40).constData();

    const auto text = payload::parse(R"({"type":"text","from":"fp","text":"[[[[[[[[[[[[ \" {{{{{{{{{{{{ ,,,,"})");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, QStringLiteral(R"([[[[[[[[[[[[ " {{{{{{{{{{{{ ,,,,)"));
}

} // namespace
