// The replies within the size cap that cost the worker the most: what the hostile-reply benchmarks feed it.
#ifndef WORSTREPLIES_H
#define WORSTREPLIES_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Bench {

enum WorstReply
{
    // Arrays nested to the depth bound, side by side, as the list's entries.
    NestedToTheBound = 0,
    // The list holds nothing but the smallest entries, 0, as many as fit.
    TinyListEntries = 1,
    // As many empty articles as fit; the decoder reads each before it stops at kMaxArticles.
    TinyArticles = 2,
    // One article whose title fills the reply.
    OneLongTitle = 3,
    WorstReplyCount = 4
};

/// The reply body of @p kind, a service envelope of code 0 with exactly LumResponseBody::kMaxReplyBytes or a few
/// bytes less.
QByteArray worstReply(WorstReply kind);
QString worstReplyName(WorstReply kind);

/// A page as the service could send it at the bounds: kMaxArticles articles, each title kMaxTitleLength characters
/// of mixed scripts with '&' and markup-like text in it.
QByteArray worstPageReply();

} // namespace Bench

#endif
