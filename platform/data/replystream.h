#pragma once
// A reply envelope read as it arrives. The string value of one result key (the
// result set's "datacontent") goes to a sink piece by piece as it stands
// between its quotes (escapes as written: Base64JsonDecoder resolves them),
// instead of being kept; the rest of the envelope is kept and read by
// ReplyReader once the body is complete, the streamed value left empty there.
// Bytes are read as ReplyReader reads them: GB18030, ASCII the same.

#include "replyreader.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace vrn {

class ReplyStream {
public:
    // Returns false to stop reading.
    using Sink = std::function<bool(const char* data, qsizetype size)>;
    ReplyStream(QByteArray key, Sink sink);

    // The next block of the body; false when the sink stopped.
    bool feed(const char* data, qsizetype size);
    // After the last block: the envelope without the streamed value.
    ReplyReader finish() const;
    // The key came with a string value, which went to the sink.
    bool streamed() const { return streamed_; }

private:
    enum class State { Value, String, Escape, Trail, Streamed, StreamedEscape };
    struct Frame {
        bool object = false;
        bool expectKey = false;
        int index = 0;             // member or element
        bool resultArray = false;  // the value of the root's first member
        bool result = false;       // element 0 of that array: the result object
    };
    void open(bool object);
    // A byte of a string outside the streamed value; true when it was taken.
    bool stringByte(unsigned char c);

    QByteArray key_;
    Sink sink_;
    QByteArray kept_;
    std::vector<Frame> stack_;
    State state_ = State::Value;
    int trail_ = 0;              // which byte of a GB18030 character comes next (2..4)
    bool inKey_ = false;
    QByteArray keyText_;         // the key being read (result object only)
    bool keyEscaped_ = false;
    bool keyMatched_ = false;    // the last key of the result object was ours
    bool streamed_ = false;
};

} // namespace vrn
