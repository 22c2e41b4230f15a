#pragma once
// Chunk streams: the unit every object saves itself into. A chunk is a 16-bit id, a 32-bit
// payload length (little-endian) and the payload, which holds data or further chunks.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ParamType.h"
#include "Ref.h"

class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void proc(ILoad* iload) = 0;
    // Lower runs first.
    virtual int Priority() { return 5; }
};

class ISave {
public:
    virtual ~ISave() = default;
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    virtual int CurChunkDepth() = 0;
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
    // Text as UTF-8 with a terminating zero.
    virtual IOResult WriteWString(const wchar_t* str) = 0;
    virtual IOResult WriteCString(const char* str) = 0;
    // Index of a target in the file's object table, -1 when none.
    virtual int GetRefID(void* ptarg) { return -1; }
    virtual bool SavingVersion() { return false; }

    template <class T>
    IOResult WriteValue(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        ULONG n = 0;
        return Write(&v, sizeof(T), &n);
    }
};

class ILoad {
public:
    virtual ~ILoad() = default;
    // Opens the next chunk of the current level: IO_OK, IO_END when the level has no more,
    // IO_ERROR when the stream is damaged.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    virtual ULONG CurChunkLength() = 0;
    virtual int CurChunkDepth() = 0;
    // Skips what is left of the current chunk.
    virtual IOResult CloseChunk() = 0;
    // Id of the chunk OpenChunk would open next, 0 when there is none.
    virtual USHORT PeekNextChunkID() = 0;
    // Reads nbytes of the current chunk; reading past its end reads nothing and fails.
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    // The rest of the current chunk as text; the buffer belongs to the loader.
    virtual IOResult ReadWStringChunk(MCHAR** buf) = 0;
    virtual IOResult ReadCStringChunk(char** buf) = 0;
    IOResult ReadWStringChunk(MSTR& str);
    // Target with that index in the file's object table, null when none.
    virtual ReferenceTarget* GetRefTarget(int id) { return nullptr; }
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
    // Host extension: a function run after the whole load succeeded.
    virtual void AddPostLoadFunction(std::function<void()> f) = 0;
    // Host extension: what went wrong, empty while nothing did.
    virtual std::wstring ErrorMessage() const { return {}; }

    template <class T>
    IOResult ReadValue(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        ULONG n = 0;
        return Read(&v, sizeof(T), &n);
    }
};

namespace host {

// Writes a chunk stream into memory.
class ChunkWriter : public ISave {
public:
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    IOResult WriteWString(const wchar_t* str) override;
    IOResult WriteCString(const char* str) override;
    int GetRefID(void* ptarg) override { return refIds_ ? refIds_(ptarg) : -1; }
    // Answers object-table indices for GetRefID.
    void setRefIdFunction(std::function<int(void*)> f) { refIds_ = std::move(f); }
    // Maps each text that a parameter block writes (block, parameter, its type, the stored
    // text); unset: as stored.
    using TextFunction = std::function<std::wstring(IParamBlock2*, ParamID, ParamType2, const std::wstring&)>;
    void setTextFunction(TextFunction f) { texts_ = std::move(f); }
    std::wstring savedText(IParamBlock2* pb, ParamID id, ParamType2 type, const std::wstring& stored) const {
        return texts_ ? texts_(pb, id, type, stored) : stored;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // False when a chunk was left open, ended without beginning or grew past 4 GiB.
    bool ok() const { return error_.empty() && open_.empty(); }
    const std::wstring& error() const { return error_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
    std::wstring error_;
    std::function<int(void*)> refIds_;
    TextFunction texts_;
};

// Reads a chunk stream from memory. Every length is checked against its enclosing chunk;
// the first damage found makes every later call fail, with ErrorMessage saying where.
class ChunkReader : public ILoad {
public:
    ChunkReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ChunkReader(const std::vector<uint8_t>& bytes) : ChunkReader(bytes.data(), bytes.size()) {}

    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONG CurChunkLength() override;
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult CloseChunk() override;
    USHORT PeekNextChunkID() override;
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    IOResult ReadWStringChunk(MCHAR** buf) override;
    IOResult ReadCStringChunk(char** buf) override;
    using ILoad::ReadWStringChunk;
    ReferenceTarget* GetRefTarget(int id) override { return refTargets_ ? refTargets_(id) : nullptr; }
    void setRefTargetFunction(std::function<ReferenceTarget*(int)> f) { refTargets_ = std::move(f); }
    void RegisterPostLoadCallback(PostLoadCallback* cb) override { callbacks_.push_back(cb); }
    void AddPostLoadFunction(std::function<void()> f) override { functions_.push_back(std::move(f)); }
    std::wstring ErrorMessage() const override { return error_; }

    // Runs the post-load callbacks (by priority) and functions, once.
    void runPostLoad();
    // Bytes left at the current level.
    size_t remaining() const { return levelEnd() - pos_; }
    bool failed() const { return !error_.empty(); }
    size_t position() const { return pos_; }
    // Marks the stream damaged (used by loaders that find bad values inside a chunk).
    IOResult fail(const std::wstring& message);

    static constexpr int kMaxDepth = 256;

private:
    struct Frame {
        USHORT id;
        size_t start; // first payload byte
        size_t end;   // one past the last payload byte
    };
    size_t levelEnd() const { return open_.empty() ? size_ : open_.back().end; }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::vector<Frame> open_;
    std::wstring error_;
    std::deque<std::wstring> wideStrings_;
    std::deque<std::string> narrowStrings_;
    std::vector<PostLoadCallback*> callbacks_;
    std::vector<std::function<void()>> functions_;
    std::function<ReferenceTarget*(int)> refTargets_;
    bool postLoadDone_ = false;
};

// Whole-file helpers. readFile refuses what is not a regular file and files above maxBytes;
// writeFileAtomically writes a temporary file next to path and renames it, so an existing
// file stays whole when writing fails. Both answer false with a message naming the file.
bool readFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error, size_t maxBytes = size_t(1) << 32);
bool writeFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, std::wstring& error);

} // namespace host
