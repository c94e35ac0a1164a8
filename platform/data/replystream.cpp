/*
 * Splits a JSON body as it arrives: the text of one string value goes to a sink, all other bytes
 * are collected in kept_. feed() runs a state machine whose whole position lives in members, so a
 * block may end anywhere, even inside an escape or a multi-byte character. open() and the frame
 * stack tell which object a key belongs to, and a matching key arms the streaming of the string
 * after it. finish() parses what was collected, so it comes after the last block.
 */
#include "platform/data/replystream.h"

#include <cstring>

namespace vrn {

namespace {

bool blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

} // namespace

ReplyStream::ReplyStream(QByteArray key, Sink sink) : key_(std::move(key)), sink_(std::move(sink)) {}

// For {"a":[{"k":"v"}]} the '[' finds one frame at index 0 with its colon passed and is marked
// resultArray; the '{' inside finds that parent still at index 0 and is marked result. A later
// member or element has a higher index and gets neither mark.
void ReplyStream::open(bool object)
{
    Frame f;
    f.object = object;
    f.expectKey = object;
    if (!stack_.empty()) {
        const Frame& parent = stack_.back();
        if (stack_.size() == 1 && !object && parent.object && parent.index == 0 && !parent.expectKey)
            f.resultArray = true;
        else if (object && parent.resultArray && parent.index == 0)
            f.result = true;
    }
    keyMatched_ = false;   // a value other than a string: nothing to stream
    stack_.push_back(f);
}

// GB18030 as the envelope reader decodes it: a lead byte and one trail byte, or
// lead, digit, lead-range byte, digit. A byte that cannot continue the
// character starts afresh, as the decoder's resynchronisation does.
bool ReplyStream::stringByte(unsigned char c)
{
    // trail_ walks 2, 3, 4, 0 for the four bytes 81 30 81 30, and 2, 0 for a two-byte character.
    // This matters because a trail byte may be 0x5C, which would otherwise be read as a backslash
    // and hide a closing quote after it.
    if (trail_ == 2) {
        if (in(c, 0x30, 0x39)) {
            trail_ = 3;
            return true;
        }
        trail_ = 0;
        return in(c, 0x40, 0x7E) || in(c, 0x80, 0xFE);
    }
    if (trail_ == 3) {
        trail_ = in(c, 0x81, 0xFE) ? 4 : 0;
        return trail_ == 4;
    }
    if (trail_ == 4) {
        trail_ = 0;
        return in(c, 0x30, 0x39);
    }
    return false;
}

bool ReplyStream::feed(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const e = p + size;
    while (p < e) {
        switch (state_) {
        case State::Streamed: {
            // The bulk: everything up to the next quote or escape goes out at once.
            const unsigned char* q = p;
            while (q < e && *q != '"' && *q != '\\')
                ++q;
            if (q < e && *q == '\\') {
                ++q;   // the backslash goes with the text; the byte after it cannot end the string
                state_ = State::StreamedEscape;
            }
            if (q > p && !sink_(reinterpret_cast<const char*>(p), q - p))
                return false;
            p = q;
            // Opening and closing quote are both kept, so the value reads as "" in the kept
            // envelope. The state is tested because p may stand on the quote of an escaped \",
            // which does not end the value.
            if (p < e && state_ == State::Streamed && *p == '"') {
                kept_.append('"');
                state_ = State::Value;
                ++p;
            }
            break;
        }
        case State::StreamedEscape:
            if (!sink_(reinterpret_cast<const char*>(p), 1))
                return false;
            ++p;
            state_ = State::Streamed;
            break;
        case State::String:
        case State::Escape:
        case State::Trail: {
            const unsigned char c = *p++;
            kept_.append(char(c));
            if (state_ == State::Trail) {
                if (stringByte(c)) {
                    if (trail_ == 0)
                        state_ = State::String;
                    if (inKey_)
                        keyText_.append(char(c));
                    break;
                }
                state_ = State::String;   // not a trail byte: read it afresh
            }
            if (state_ == State::Escape) {
                state_ = State::String;
                if (inKey_)
                    keyText_.append(char(c));
                break;
            }
            if (c == '"') {
                state_ = State::Value;
                if (inKey_) {
                    inKey_ = false;
                    // Compared as raw bytes, so a key written with an escape does not match even
                    // if it would decode to key_.
                    keyMatched_ = !stack_.empty() && stack_.back().result && !keyEscaped_ && keyText_ == key_;
                }
                break;
            }
            if (c == '\\') {
                state_ = State::Escape;
                keyEscaped_ = keyEscaped_ || inKey_;
            } else if (in(c, 0x81, 0xFE)) {
                state_ = State::Trail;
                trail_ = 2;
            }
            // Ordinary bytes are collected up to one past the length of key_, which is enough to
            // make the comparison fail.
            if (inKey_ && keyText_.size() <= key_.size())
                keyText_.append(char(c));
            break;
        }
        case State::Value: {
            const unsigned char c = *p++;
            kept_.append(char(c));
            if (blank(c))
                break;
            Frame* top = stack_.empty() ? nullptr : &stack_.back();
            switch (c) {
            case '{': open(true); break;
            case '[': open(false); break;
            case '}':
            case ']':
                if (!stack_.empty())
                    stack_.pop_back();
                keyMatched_ = false;
                break;
            case ':':
                if (top && top->object)
                    top->expectKey = false;
                break;
            case ',':
                if (top) {
                    // Moves the root past its first member, so that open() takes no later array
                    // for the result array.
                    ++top->index;
                    top->expectKey = top->object;
                }
                keyMatched_ = false;
                break;
            case '"':
                if (top && top->object && top->expectKey) {
                    inKey_ = true;
                    keyText_.clear();
                    keyEscaped_ = false;
                    state_ = State::String;
                } else if (top && top->result && keyMatched_ && !streamed_) {
                    // A repeated key is not streamed again: its second value goes to kept_ like
                    // any other string.
                    streamed_ = true;
                    keyMatched_ = false;
                    state_ = State::Streamed;
                } else {
                    keyMatched_ = false;
                    state_ = State::String;
                }
                break;
            default:
                keyMatched_ = false;   // a number or a literal
                break;
            }
            break;
        }
        }
    }
    return true;
}

ReplyReader ReplyStream::finish() const { return ReplyReader::parse(kept_); }

} // namespace vrn
