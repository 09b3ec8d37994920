#pragma once

// Made-up message content for the benchmarks' large histories: mostly texts, then links, files, pictures and
// voice clips, drawn from a seeded generator so every run measures the same history.

#include "data/Records.h"

#include <QRandomGenerator>
#include <QStringList>

#include <functional>

namespace kivo::bench {

inline QString sentence(QRandomGenerator &random, int wordCount)
{
    using namespace Qt::StringLiterals;
    static const QStringList words
        = {u"alpha"_s, u"bravo"_s, u"cabin"_s, u"delta"_s, u"eagle"_s, u"fabric"_s, u"garden"_s, u"harbor"_s,
            u"island"_s, u"jacket"_s, u"kettle"_s, u"lemon"_s, u"marble"_s, u"nectar"_s, u"orbit"_s, u"pepper"_s,
            u"quartz"_s, u"ribbon"_s, u"saddle"_s, u"tablet"_s, u"umbrella"_s, u"velvet"_s, u"walnut"_s, u"yellow"_s};
    QStringList parts;
    for (int i = 0; i < wordCount; ++i)
        parts.append(words[int(random.bounded(quint32(words.size())))]);
    return parts.join(u' ');
}

struct SampleMessage {
    data::MessageKind kind = data::MessageKind::text;
    QString body;
};

// The `index`th message of a history; `textWords` picks how many words a text has.
inline SampleMessage sampleMessage(
    QRandomGenerator &random, int index, const std::function<int(QRandomGenerator &)> &textWords)
{
    using namespace Qt::StringLiterals;
    using data::MessageKind;
    const quint32 pick = random.bounded(100u);
    if (pick < 60)
        return {MessageKind::text, sentence(random, textWords(random))};
    if (pick < 75)
        return {MessageKind::link, u"https://example.com/"_s + sentence(random, 2).replace(u' ', u'/')};
    if (pick < 85)
        return {MessageKind::file, sentence(random, 2).replace(u' ', u'-') + u".pdf"_s};
    if (pick < 95)
        return {MessageKind::media, u"IMG_"_s + QString::number(index) + u".jpg"_s};
    return {MessageKind::voice, u"kivo-voice-"_s + QString::number(index) + u".m4a"_s};
}

} // namespace kivo::bench
