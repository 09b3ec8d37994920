/*
 * Pins down both directions of the peer payload format: the writers must produce exact JSON bytes,
 * and payload::parse must turn bytes back into one typed alternative of a variant. Reading has
 * three outcomes here: a value, no value for a payload that is dropped, and a MalformedPayload
 * exception for a bad number or bad text. The as helper turns the first outcome into a concrete
 * type for the field checks. The tests share nothing but the constant identity, so they can run in
 * any order.
 */
#include "state/link/PeerPayload.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

const LanIdentity me {u"Desk"_s, u"fp-me"_s, u"Windows PC"_s, 47820, false};

// The expected strings are compared byte for byte, so moving a key in a writer fails here even
// though the JSON would mean the same.
TEST(PeerPayload, WritersEmitKeysInOrderAndOptionalOnesOnlyWithValues)
{
    EXPECT_EQ(payload::text(u"Notes"_s, me, u"hi"_s),
        R"({"type":"text","channel":"Notes","from":"fp-me","alias":"Desk","text":"hi"})");
    EXPECT_EQ(payload::channel(u"Trip"_s, me), R"({"type":"channel","channel":"Trip","from":"fp-me","alias":"Desk"})");
    // An empty channel is still written as a key, while a false burn flag leaves its key out.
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

// The payload of the expected kind, or a failed test.
template <typename Kind> Kind as(const QByteArray &content)
{
    // A failure is recorded without ending the test, and the default value returned lets the
    // caller's field checks go on without reading a missing optional.
    const auto parsed = payload::parse(content);
    if (!parsed || !std::holds_alternative<Kind>(*parsed)) {
        ADD_FAILURE() << "not the expected kind: " << content.constData();
        return {};
    }
    return std::get<Kind>(*parsed);
}

TEST(PeerPayload, ReadingTakesOnlyValuesOfTheRightType)
{
    const auto text = as<payload::Text>(R"({"type":"text","from":"fp","alias":7,"channel":null})");
    EXPECT_EQ(text.from, u"fp"_s);
    EXPECT_EQ(text.alias, u""_s);
    EXPECT_FALSE(text.channel.has_value());
    EXPECT_EQ(text.text, u"{\"type\":\"text\",\"from\":\"fp\",\"alias\":7,\"channel\":null}"_s)
        << "without a text key the whole content is the message";

    // The size 12.9 loses its fraction and becomes 12, the text "true" does not count as a true
    // flag, and the channel " Trip " comes back trimmed.
    const auto file = as<payload::FileAnnouncement>(
        R"({"type":"file","from":"fp","name":"a.png","size":12.9,"burn_after_read":"true","channel":" Trip "})");
    EXPECT_EQ(file.size, 12);
    EXPECT_FALSE(file.burnAfterRead);
    EXPECT_EQ(file.channel, u"Trip"_s);
    const auto offer = as<payload::Offer>(
        R"({"type":"offer","from":"fp","name":"b","size":1,"id":"i","token":"t","burn_after_read":true,"item":"x1"})");
    // A missing checksum does not drop the offer; it reads as empty text.
    EXPECT_EQ(offer.sha256, u""_s);
    EXPECT_TRUE(offer.burnAfterRead);
    EXPECT_EQ(offer.item, u"x1"_s);
    EXPECT_FALSE(as<payload::PairRequest>(R"({"type":"pair_request","from":"f"})").port.has_value());
    EXPECT_EQ(as<payload::PairAccept>(R"({"type":"pair_accept","from":"f","port":5.5})").port, 5);
    EXPECT_EQ(as<payload::ChannelShare>(R"({"type":"channel","from":"f"})").channel, u""_s);
}

// What a kind cannot do without makes the payload none at all: it is dropped, never half acted on.
TEST(PeerPayload, APayloadWithoutWhatItsKindRequiresIsDropped)
{
    for (const QByteArray &dropped :
        {QByteArray(R"({"type":"text","text":"no sender"})"), QByteArray(R"({"type":"file","from":"fp","size":1})"),
            QByteArray(R"({"type":"file","from":"fp","name":"a"})"),
            QByteArray(R"({"type":"offer","from":"fp","name":"b","size":1,"id":"i"})"),
            QByteArray(R"({"type":"offer","from":"fp","name":"b","size":1,"token":"t"})"),
            QByteArray(R"({"type":"unknown","from":"fp"})"), QByteArray(R"({"from":"fp"})")})
        EXPECT_FALSE(payload::parse(dropped).has_value()) << dropped.constData();
}

TEST(PeerPayload, ItemIdsAreWrittenLastAndOnlyWhenThereIsOne)
{
    EXPECT_EQ(payload::text(u"Notes"_s, me, u"hi"_s, u"abc"_s),
        R"({"type":"text","channel":"Notes","from":"fp-me","alias":"Desk","text":"hi","item":"abc"})");
    EXPECT_EQ(payload::file(true, u"Docs"_s, me, u"a.png"_s, 3, u"abc"_s),
        R"({"type":"file","channel":"Docs","from":"fp-me","alias":"Desk","name":"a.png","size":3,)"
        R"("burn_after_read":true,"item":"abc"})");
    // Round trip: what the writer emits must be read back by the parser, and a missing id must
    // stay absent rather than become empty text.
    EXPECT_EQ(as<payload::Text>(payload::text(u"Notes"_s, me, u"hi"_s, u"abc"_s)).item, u"abc"_s);
    EXPECT_FALSE(as<payload::Text>(payload::text(u"Notes"_s, me, u"hi"_s)).item.has_value());
}

TEST(PeerPayload, NonObjectsAreDroppedAndBadNumbersOrTextAreMalformed)
{
    for (const QByteArray &dropped :
        {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("\"text\""), QByteArray()})
        EXPECT_FALSE(payload::parse(dropped).has_value()) << dropped.constData();
    // None of these has a sender either, so a value that cannot be converted must raise the
    // exception before the missing sender gets the payload dropped.
    for (const QByteArray &malformed :
        {QByteArray(R"({"type":"file","size":"12"})"), QByteArray(R"({"type":"pair_accept","port":[1]})"),
            QByteArray(R"({"type":"offer","size":1e300})"), QByteArray("{\"type\":\"text\",\"text\":\"\xff\"}")})
        EXPECT_THROW(payload::parse(malformed), payload::MalformedPayload) << malformed.constData();
}

// A hostile peer's payload must not make the parser build a tree many times its size.
TEST(PeerPayload, DeepOrSprawlingPayloadsAreDroppedUnparsedWhileBracketsInTextAreKept)
{
    // Four MiB of opening brackets, which a parser building a node per bracket would multiply in
    // memory.
    const QByteArray deep = QByteArray(R"({"type":"text","from":"fp","x":)") + QByteArray(4 * 1024 * 1024, '[');
    const QByteArray nested = R"({"type":"text","from":"fp","x":[[[[[[[[[1]]]]]]]]]})";
    // Flat but wide: a thousand extra elements at a shallow depth, so a depth limit alone would
    // let it through.
    QByteArray sprawling = R"({"type":"text","from":"fp","x":[0)";
    for (int i = 0; i < 1000; ++i)
        sprawling += ",0";
    sprawling += "]}";
    for (const QByteArray &dropped : {deep, nested, sprawling})
        EXPECT_FALSE(payload::parse(dropped).has_value()) << dropped.left(40).constData();

    // The brackets and commas sit inside a string, and the escaped quote must not be taken for its
    // end, or the braces after it would count as nesting.
    const auto text = as<payload::Text>(R"({"type":"text","from":"fp","text":"[[[[[[[[[[[[ \" {{{{{{{{{{{{ ,,,,"})");
    EXPECT_EQ(text.text, QStringLiteral(R"([[[[[[[[[[[[ " {{{{{{{{{{{{ ,,,,)"));
}

} // namespace
