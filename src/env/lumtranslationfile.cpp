// Walks a compiled translation's blocks and messages with every length and offset checked.
#include "lumtranslationfile.h"

#include <QtCore/QSet>

#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kMagic[]
    = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };

// The blocks of a .qm file: a tag byte and a 32-bit big-endian length, then that many bytes.
enum BlockTag : unsigned char
{
    ContextsBlock = 0x2f,
    HashesBlock = 0x42,
    MessagesBlock = 0x69,
    NumerusRulesBlock = 0x88,
    DependenciesBlock = 0x96,
    LanguageBlock = 0xa7,
};
constexpr int kBlockHeaderBytes = 5;

// The fields of one message; only those QTranslator reads are taken.
enum MessageTag : unsigned char
{
    EndField = 1,
    TranslationField = 3,
    Obsolete1Field = 5,
    SourceTextField = 6,
    ContextField = 7,
    CommentField = 8,
};
// A translation of this length stands for a missing one.
constexpr quint32 kNullTranslationLength = 0xffffffffu;
constexpr int kHashEntryBytes = 8;

// A bounded view of bytes; every read says whether it fit.
class Reader
{
public:
    Reader(const uchar* data, quint32 size)
        : m_data(data)
        , m_size(size)
    { }

    quint32 pos() const { return m_pos; }
    bool atEnd() const { return m_pos == m_size; }
    quint32 left() const { return m_size - m_pos; }
    void seek(quint32 pos) { m_pos = pos; }

    bool read8(quint8& value)
    {
        if (left() < 1) {
            return false;
        }
        value = m_data[m_pos++];
        return true;
    }
    bool read16(quint16& value)
    {
        if (left() < 2) {
            return false;
        }
        value = quint16((m_data[m_pos] << 8) | m_data[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    bool read32(quint32& value)
    {
        if (left() < 4) {
            return false;
        }
        value = (quint32(m_data[m_pos]) << 24) | (quint32(m_data[m_pos + 1]) << 16) | (quint32(m_data[m_pos + 2]) << 8)
            | quint32(m_data[m_pos + 3]);
        m_pos += 4;
        return true;
    }
    bool skip(quint32 bytes)
    {
        if (left() < bytes) {
            return false;
        }
        m_pos += bytes;
        return true;
    }

private:
    const uchar* m_data;
    quint32 m_size;
    quint32 m_pos = 0;
};

struct Block
{
    const uchar* data = nullptr;
    quint32 size = 0;
    bool present = false;
};

// One message at the reader's position, up to and including its end field.
bool readMessage(Reader& messages)
{
    for (;;) {
        quint8 tag = 0;
        if (!messages.read8(tag)) {
            return false;
        }
        quint32 length = 0;
        switch (tag) {
        case EndField:
            return true;
        case TranslationField:
            if (!messages.read32(length)) {
                return false;
            }
            if (length == kNullTranslationLength) {
                break;
            }
            if (length % 2 != 0 || !messages.skip(length)) {
                return false;
            }
            break;
        case Obsolete1Field:
            if (!messages.skip(4)) {
                return false;
            }
            break;
        case SourceTextField:
        case ContextField:
        case CommentField:
            if (!messages.read32(length) || !messages.skip(length)) {
                return false;
            }
            break;
        default:
            return false;
        }
    }
}

// Every message in turn, filling the whole block; @p starts gets the offset of each, one flag per byte of the
// block. Each byte is read once.
bool messagesWellFormed(const Block& block, std::vector<bool>& starts)
{
    starts.assign(block.size, false);
    Reader messages(block.data, block.size);
    while (!messages.atEnd()) {
        starts[messages.pos()] = true;
        if (!readMessage(messages)) {
            return false;
        }
    }
    return true;
}

// Whole entries of a hash and a message offset, in the ascending order of the look-up's binary search, each
// offset the start of a message. Each entry is read once, and its offset looked up in constant time.
bool hashesWellFormed(const Block& block, const std::vector<bool>& messageStarts)
{
    if (block.size % kHashEntryBytes != 0) {
        return false;
    }
    Reader hashes(block.data, block.size);
    quint32 previous = 0;
    while (!hashes.atEnd()) {
        quint32 hash = 0;
        quint32 offset = 0;
        hashes.read32(hash);
        hashes.read32(offset);
        if (hash < previous || offset >= messageStarts.size() || !messageStarts[offset]) {
            return false;
        }
        previous = hash;
    }
    return true;
}

// A table of 16-bit bucket offsets (in 16-bit units into the pool after it), each bucket a run of length-prefixed
// context names ended by a zero length, all inside the block. Up to 65,535 buckets may start in one long run (those
// at offset 0 too, which the translator reads as empty, but which are checked like the others), so a walk stops at
// a name that an earlier walk reached: every byte of the block is visited at most once, whatever the buckets.
bool contextsWellFormed(const Block& block)
{
    Reader contexts(block.data, block.size);
    quint16 buckets = 0;
    if (!contexts.read16(buckets) || buckets == 0 || contexts.left() < 2u * buckets) {
        return false;
    }
    const quint32 poolStart = 2 + 2u * buckets;
    // The names from which a walk went on to its run's end. A walk that fails fails the whole table, so a name is
    // marked as soon as it is read; a walk never meets its own marks, since each name lies after the one before.
    std::vector<bool> leadsToEnd(block.size, false);
    for (quint32 bucket = 0; bucket < buckets; ++bucket) {
        contexts.seek(2 + 2 * bucket);
        quint16 offset = 0;
        contexts.read16(offset);
        const quint32 start = poolStart + 2u * offset;
        if (start >= block.size) {
            return false;
        }
        contexts.seek(start);
        for (;;) {
            const quint32 name = contexts.pos();
            if (name < block.size && leadsToEnd[name]) {
                break;
            }
            quint8 length = 0;
            if (!contexts.read8(length)) {
                return false;
            }
            leadsToEnd[name] = true;
            if (length == 0) {
                break;
            }
            if (!contexts.skip(length)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

namespace LumTranslationFile {

bool isWellFormed(const QByteArray& content)
{
    // The caller's cap keeps the file far below what 32-bit offsets reach.
    if (content.size() < int(sizeof kMagic) || std::memcmp(content.constData(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    Reader file(reinterpret_cast<const uchar*>(content.constData()), quint32(content.size()));
    file.skip(sizeof kMagic);
    Block contexts;
    Block hashes;
    Block messages;
    QSet<quint8> seen;
    while (!file.atEnd()) {
        quint8 tag = 0;
        quint32 length = 0;
        if (file.left() < kBlockHeaderBytes) {
            return false;
        }
        file.read8(tag);
        file.read32(length);
        Block block;
        block.data = reinterpret_cast<const uchar*>(content.constData()) + file.pos();
        block.size = length;
        block.present = true;
        // The step past the block is its check: a block that runs past the file ends the walk here, before any
        // of the checks below reads it.
        if (seen.contains(tag) || !file.skip(length)) {
            return false;
        }
        seen.insert(tag);
        switch (tag) {
        case ContextsBlock:
            contexts = block;
            break;
        case HashesBlock:
            hashes = block;
            break;
        case MessagesBlock:
            messages = block;
            break;
        case NumerusRulesBlock:
        case LanguageBlock:
            // QTranslator checks the plural rules itself when it loads, and reads the language as a name.
            break;
        case DependenciesBlock:
        default:
            return false;
        }
    }
    std::vector<bool> messageStarts;
    if (messages.present && !messagesWellFormed(messages, messageStarts)) {
        return false;
    }
    if (hashes.present && !hashesWellFormed(hashes, messageStarts)) {
        return false;
    }
    return !contexts.present || contextsWellFormed(contexts);
}

} // namespace LumTranslationFile
