// The service's reply envelope ({"code": 0, "content": ...}): its bounds, the look at a reply before it is decoded,
// and the decoder that gives the content or says why it cannot.
#ifndef LUMENVELOPE_H
#define LUMENVELOPE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A reply is an envelope, its content and the list of articles in it: a handful of levels. Deeper nesting is no
// reply of the service's, and every level costs the JSON decoder stack and memory.
constexpr int kMaxJsonDepth = 32;
// What Qt's JSON decoder builds of a reply grows with the number of values in it (a node of tens of bytes each,
// however small the value: 1 MiB of "[0,0,...]" took 19 MiB), not with its size. A page of fifty articles has a
// few hundred values; this leaves a service fifty times that, and keeps the decoder's tree of the largest reply
// within a few MiB.
constexpr int kMaxJsonValues = 20000;

/// Why a reply must not reach the JSON decoder, if it must not.
enum class LumJsonShape
{
    Decodable,
    TooDeep, // arrays and objects nested more than kMaxJsonDepth levels
    TooManyValues, // more than kMaxJsonValues arrays, objects and separated values
};
/// Looks at @p json without decoding it: linear, allocation-free, text inside strings skipped, so it can run
/// before the decoder. Values are counted as the arrays, objects and separators (',') there are.
LumJsonShape jsonShape(const QByteArray& json);

// Why an envelope did not give the content; the failure warning names it.
struct LumEnvelopeFailure
{
    enum Kind
    {
        None,
        NotJson,
        TooDeep,
        TooManyValues,
        NotAnObject,
        NoCode,
        ServiceCode,
        NoContent,
    };
    Kind kind = None;
    int code = 0;
    QString message;
};

/**
 * Unwraps the envelope of @p reply. Returns 1 and appends the content to @p out (an array or object as compact
 * JSON, another value as its text) when the code is 0. Returns 0 otherwise, with @p out holding the service's
 * message for a code of its own, the whole reply where it is no envelope, or unchanged for a JSON document that is
 * no object; @p failure, when given, says why. Any thread.
 */
int parseHttpResult(const QString& reply, QString& out, LumEnvelopeFailure* failure = nullptr);

#endif
