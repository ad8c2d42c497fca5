/*
 * Builds JAM base files as raw little-endian byte strings, field by field, and also captures
 * standard output and waits out a reader's buffer age. Le16 and Le32 feed the encoders of the base
 * header, message header, subfield, index record and last-read record. JamFixture::Add appends
 * each message's text, its header plus subfields, and an 8-byte index record to three in-memory
 * strings, and Write puts them (and the optional last-read bytes) in the base's files. Offsets
 * come from the current sizes of those strings, so messages land in the files in the order they
 * are added.
 */
#include "tests/common/JamFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

std::string CaptureStdout(const std::function<void()>& Fn) {
    // Both the C++ and the C stream are flushed before the redirect, so earlier buffered output is
    // not captured; the flush after Fn moves Fn's buffered output into the file before the
    // descriptor is put back.
    std::cout.flush();
    std::fflush(stdout);
    char tmpl[] = "/tmp/jamout-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The duplicate keeps the original standard output so the later dup2 can restore it.
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    Fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    std::string got = ReadFileBytes(tmpl);
    ::unlink(tmpl);
    return got;
}

// Low byte first: 0x0102 gives the bytes 0x02, 0x01.
std::string Le16(uint16_t V) {
    return {static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)};
}

std::string Le32(uint32_t V) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
    return s;
}

// Bytes are taken from At+3 down to At, so the byte at At ends lowest; at() throws when fewer than
// four bytes remain.
int32_t GetLe32(const std::string& S, std::size_t At) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(S.at(At + i));
    return static_cast<int32_t>(v);
}

// The signature is cut or zero-padded to exactly 4 bytes; 4 + 5×4 + 1000 gives the 1024-byte
// header.
std::string BaseHdrBytes(const BaseHdrFields& F) {
    std::string s = F.Signature.substr(0, 4);
    s.resize(4, '\0');
    for (int32_t v : {F.DateCreated, F.ModCounter, F.ActiveMsgs, F.PasswordCRC, F.BaseMsgNum})
        s += Le32(static_cast<uint32_t>(v));
    s.append(1000, static_cast<char>(F.ReservedFill));
    return s;
}

// Size check: 4 signature + 2×2 + 11×4 + 4 + 5×4 = 76 bytes.
std::string MsgHdrBytes(const MsgHdrFields& F) {
    std::string s = F.Signature.substr(0, 4);
    s.resize(4, '\0');
    s += Le16(F.Revision) + Le16(F.ReservedWord);
    for (int32_t v : {F.SubfieldLen, F.TimesRead, F.MSGIDcrc, F.REPLYcrc, F.ReplyTo, F.Reply1st,
                      F.ReplyNext, F.DateWritten, F.DateReceived, F.DateProcessed, F.MessageNumber})
        s += Le32(static_cast<uint32_t>(v));
    // Attribute is unsigned, so it is encoded outside the loops over signed fields.
    s += Le32(F.Attribute);
    for (int32_t v : {F.Attribute2, F.TxtOffset, F.TxtLen, F.PasswordCRC, F.Cost})
        s += Le32(static_cast<uint32_t>(v));
    return s;
}

// An 8-byte head (LoID, HiID, DatLen) then the data; an explicit DatLen may differ from the data's
// size, giving a head that disagrees with its data.
std::string SubBytes(uint16_t LoID, const std::string& Data, std::optional<int32_t> DatLen,
                     uint16_t HiID) {
    return Le16(LoID) + Le16(HiID) +
           Le32(static_cast<uint32_t>(DatLen.value_or(static_cast<int32_t>(Data.size())))) + Data;
}

std::string IdxBytes(int32_t UserCRC, int32_t HdrOffset) {
    return Le32(static_cast<uint32_t>(UserCRC)) + Le32(static_cast<uint32_t>(HdrOffset));
}

std::string LastBytes(int32_t UserCRC, int32_t UserID, int32_t LastReadMsg, int32_t HighReadMsg) {
    std::string s;
    for (int32_t v : {UserCRC, UserID, LastReadMsg, HighReadMsg})
        s += Le32(static_cast<uint32_t>(v));
    return s;
}

JamFixture::JamFixture(BaseHdrFields Base) : Hdr(BaseHdrBytes(Base)) {}

int32_t JamFixture::Add(FixMsg M) {
    // With AutoText off, the caller's TxtOffset and TxtLen are kept, yet Text is still appended
    // below.
    if (M.AutoSubfieldLen) M.Hdr.SubfieldLen = static_cast<int32_t>(M.Subfields.size());
    if (M.AutoText) {
        M.Hdr.TxtOffset = static_cast<int32_t>(Txt.size());
        M.Hdr.TxtLen = static_cast<int32_t>(M.Text.size());
    }
    Txt += M.Text;
    int32_t at = static_cast<int32_t>(Hdr.size());
    Hdr += MsgHdrBytes(M.Hdr) + M.Subfields;
    // Every index record carries UserCRC 0x1234; HdrOffset, when set, makes the record point
    // somewhere other than this header.
    Idx += IdxBytes(0x1234, M.HdrOffset.value_or(at));
    return at;
}

int32_t JamFixture::AddSimple(const std::string& From, const std::string& To,
                              const std::string& Subj, const std::string& Text,
                              uint32_t Attribute) {
    FixMsg m;
    m.Hdr.Attribute = Attribute;
    // Index records are 8 bytes each, so after two messages Idx holds 16 bytes and this one gets
    // number 16/8 + 1 = 3.
    m.Hdr.MessageNumber = static_cast<int32_t>(Idx.size() / 8 + 1);
    m.Subfields = SubBytes(2, From) + SubBytes(3, To) + SubBytes(6, Subj);
    m.Text = Text;
    return Add(m);
}

// Only the first Bytes bytes of the header go in, with no subfields and no text; its index record
// has UserCRC 0.
int32_t JamFixture::AddTorn(const MsgHdrFields& H, std::size_t Bytes) {
    const int32_t at = static_cast<int32_t>(Hdr.size());
    Hdr += MsgHdrBytes(H).substr(0, Bytes);
    Idx += IdxBytes(0, at);
    return at;
}

void JamFixture::Write(const std::string& Base) const {
    WriteFileBytes(Base + ".jhr", Hdr);
    WriteFileBytes(Base + ".jdx", Idx);
    WriteFileBytes(Base + ".jdt", Txt);
    if (Lr) WriteFileBytes(Base + ".jlr", *Lr);
}

// The loop ends only once now - changed is strictly greater than age; each sleep asks for exactly
// the time left plus 1 ns.
void WaitPastJamBufferAge() {
    const int64_t changed = TFileStream::MonoNs();
    const int64_t age = int64_t(JamBufferAgeMs) * 1000000;
    // A sleep may end early (a signal) or late; only the clock decides.
    for (int64_t now = changed; now - changed <= age; now = TFileStream::MonoNs())
        std::this_thread::sleep_for(std::chrono::nanoseconds(changed + age + 1 - now));
}

// A missing file, such as an absent .jlr, reads as an empty string.
BaseFiles ReadBaseFiles(const std::string& Base) {
    return {ReadFileBytes(Base + ".jhr"), ReadFileBytes(Base + ".jdx"),
            ReadFileBytes(Base + ".jdt"), ReadFileBytes(Base + ".jlr")};
}
