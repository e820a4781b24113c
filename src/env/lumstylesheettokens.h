// The style sheet's grammar as far as the panel reads it: comments, quoted strings with their escapes, url()
// tokens, and the characters that end a selector.
#ifndef LUMSTYLESHEETTOKENS_H
#define LUMSTYLESHEETTOKENS_H

#include <QtCore/QString>

/**
 * Splits a style sheet into tokens where Qt's scanner would: a comment runs to its closing mark (or the end), a quoted
 * string to its closing quote, the end of its line or the end, a backslash taking the character after it along;
 * a url( not inside a name holds one argument, quoted or not, up to its closing parenthesis. Everything else is a
 * token of one character. Every walk visits each offset of the sheet a bounded number of times, whatever the sheet
 * holds, so that its cost is linear in the sheet's size, which the sheet's cap bounds.
 */
class LumStyleSheetTokens
{
public:
    enum class Urls
    {
        AsTokens,
        AsText, // "url(" is four characters, and its argument the tokens it holds
    };

    struct Token
    {
        enum Type
        {
            Comment,
            String,
            Url,
            OpenBrace, // "{", which starts a rule's declarations
            Comma, // ",", which separates selectors (and values)
            Character,
        };
        Type type = Character;
        int start = 0;
        int end = 0; // after the token; for a url that is never closed, the start of its argument
        // A url's argument as written, quotes included and the spaces around it not.
        int argumentStart = 0;
        int argumentEnd = 0;
        bool quoted = false; // the argument is a quoted string
        bool closed = false; // a ")" ends the url
    };

    LumStyleSheetTokens(const QString& sheet, Urls urls);

    bool atEnd() const { return m_position >= m_sheet.size(); }
    /// The token at the current position, which moves to its end.
    Token next();
    /// Moves on at @p position instead, inside the token just read: a url's quoted argument is read as a string.
    void resumeAt(int position) { m_position = position; }

    /// The file that @p url names: its argument without its quotes, and with its escapes resolved.
    QString urlFile(const Token& url) const;

    /// @p text as it may stand inside a string quoted with @p quote, which gives back @p text as read.
    static QString escapedForString(const QString& text, QChar quote);

private:
    int stringEnd(int start) const;
    int commentEnd(int start) const;
    bool isUrlAt(int i) const;
    int skipSpace(int i) const;
    Token urlAt(int i);
    // The first ")" at or after @p from, or -1. Each offset is searched once in a walk: what a search found, or
    // that it found none, answers every later search that starts within the stretch it covered.
    int closeAfter(int from);

    const QString& m_sheet;
    const Urls m_urls;
    int m_position = 0;
    int m_searchedFrom; // the last search for ")" covered this offset up to m_close
    int m_close = -1; // what it found: -1 for none up to the end
};

#endif
