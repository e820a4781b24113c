// The reply envelope: the bounded look at a reply's shape, then Qt's JSON decoder and the envelope's fields.
#include "lumenvelope.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

namespace {

// Each check guards the next: shape before decoding, object before its fields, code before
// content. Every return of 0 sets failure.kind, while success leaves failure as it came. Failures
// assign to out but success appends, so text already in out stays in front of the content.
int unwrapEnvelope(const QString& reply, QString& out, LumEnvelopeFailure& failure)
{
    // The look at the shape and the decoder read these same bytes, so the bounds hold for exactly
    // what is decoded.
    const QByteArray bytes = reply.toUtf8();
    const LumJsonShape shape = jsonShape(bytes);
    if (shape != LumJsonShape::Decodable) {
        out = reply;
        failure.kind = shape == LumJsonShape::TooDeep ? LumEnvelopeFailure::TooDeep : LumEnvelopeFailure::TooManyValues;
        return 0;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NotJson;
        return 0;
    }
    if (!document.isObject()) {
        failure.kind = LumEnvelopeFailure::NotAnObject;
        return 0;
    }
    const QJsonObject envelope = document.object();
    if (!envelope.contains(QLatin1String("code"))) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NoCode;
        return 0;
    }
    const int code = envelope.value(QLatin1String("code")).toInt(0);
    if (code != 0) {
        // Without a message failure.message stays empty, which keeps the reply put in out from
        // passing for the service's own words.
        if (envelope.contains(QLatin1String("message"))) {
            out = envelope.value(QLatin1String("message")).toString();
            failure.message = out;
        } else {
            out = reply;
        }
        failure.kind = LumEnvelopeFailure::ServiceCode;
        failure.code = code;
        return 0;
    }
    if (!envelope.contains(QLatin1String("content"))) {
        out = reply;
        failure.kind = LumEnvelopeFailure::NoContent;
        return 0;
    }
    // Compact: the decoder reads it again, and indenting deeply nested content would multiply its size.
    const QJsonValue content = envelope.value(QLatin1String("content"));
    // QJsonDocument wraps only an array or an object, so other values go through QVariant: 12
    // gives "12", true gives "true", and null appends nothing yet still returns 1.
    switch (content.type()) {
    case QJsonValue::Array:
        out += QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        out += QString::fromUtf8(QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact));
        break;
    default:
        out += content.toVariant().toString();
        break;
    }
    return 1;
}

} // namespace

// In valid JSON an element either comes first in its container or follows a comma, so brackets
// plus commas fall at most one short of the values there are. {"code":0,"content":[1,2]} counts 4:
// two openings and two commas.
LumJsonShape jsonShape(const QByteArray& json)
{
    int depth = 0;
    int values = 0;
    bool inString = false;
    bool escaped = false;
    // Going by bytes is enough: in UTF-8 no byte of a multi-byte character equals a quote,
    // backslash, bracket or comma.
    for (const char c : json) {
        if (inString) {
            // The flag covers one byte only, so in "a\\" the second backslash is used up and the
            // quote after it ends the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Counted before it is compared: 32 open levels pass and the 33rd ends the scan.
            if (++depth > kMaxJsonDepth) {
                return LumJsonShape::TooDeep;
            }
            if (++values > kMaxJsonValues) {
                return LumJsonShape::TooManyValues;
            }
            break;
        case ',':
            if (++values > kMaxJsonValues) {
                return LumJsonShape::TooManyValues;
            }
            break;
        case ']':
        case '}':
            // Unbalanced input is the decoder's to refuse; it only must not count as shallow by going negative.
            depth = qMax(0, depth - 1);
            break;
        default:
            break;
        }
    }
    // Within the bounds, not necessarily valid: empty input or an unclosed string also ends here,
    // and the decoder refuses it.
    return LumJsonShape::Decodable;
}

int parseHttpResult(const QString& reply, QString& out, LumEnvelopeFailure* failure)
{
    // Takes the reason when the caller wants none, so unwrapEnvelope can write to its reference
    // without a null check.
    LumEnvelopeFailure unasked;
    return unwrapEnvelope(reply, out, failure ? *failure : unasked);
}
