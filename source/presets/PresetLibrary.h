#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

namespace zendl
{
// A file's bytes, refused when it holds more than `limit` bytes (read one byte past the limit rather
// than trusting a size taken before the read).
bool readFileAtMost(const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes);

// Writes the bytes beside the target and moves them over it, so a reader meets either the old or the
// new content and a crash half-way never leaves a damaged file. The user's files all go this way.
bool replaceFileContent(const juce::File& target, const void* bytes, std::size_t numBytes);

// The lock around a change of a file that several instances share, on this machine and in this
// process: the cross-process part is JUCE's InterProcessLock, a POSIX record lock on Linux and macOS.
// Such locks belong to the whole process and vanish when any descriptor of the lock file is closed,
// so holders in one process also exclude each other here, before either opens the lock file. A
// change started from inside another on the same thread goes ahead without waiting for itself.
class FileTransactionLock
{
public:
    FileTransactionLock(const juce::String& name, int timeoutMs);
    ~FileTransactionLock();
    bool isEntered() const noexcept { return entered; }

private:
    struct LocalLock
    {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        std::thread::id owner;
    };
    static LocalLock& localLockFor(const juce::String& name);

    LocalLock& local;
    juce::InterProcessLock crossProcess;
    bool holdsLocal = false, entered = false;

    JUCE_DECLARE_NON_COPYABLE(FileTransactionLock)
};
} // namespace zendl

// The user's sounds on disk: one XML file that every instance on the machine shares, holding sets
// ("BANK" in the file and in code) of presets, each a name, a category and a patch blob.
//
// Every change is a transaction: under a lock named after the file that all processes agree on, the
// file is read again, the change is made to the fresh tree, and the whole library is written to a
// temporary file that is then renamed over the library file. A reader therefore only ever meets a
// complete library, and a change made by another instance in the meantime is kept, not overwritten.
// A file that fails any reading rule is never written over; every failure leaves a text for the user
// in `lastError`.
//
// Message thread only: nothing here is safe to call from two threads at once.
class PresetLibrary
{
public:
    struct Bank
    {
        juce::String id, name;
    };

    struct Preset
    {
        juce::String id, bankId, name, category;
    };

    // True when the bytes are a patch blob the processor would load. Must give the same answer for
    // the same bytes every time: verdicts are remembered per data text.
    using Validator = std::function<bool(const juce::MemoryBlock&)>;

    // Reads the file once; a failure shows only in `lastError`.
    PresetLibrary(juce::File libraryFile, Validator patchValidator);

    // "Presets.xml" in the folder "Zendrel" of the user's application-data folder (~/.config on
    // Linux, %APPDATA% on Windows, ~/Library/Application Support on macOS).
    static juce::File defaultFile();

    bool reload();
    bool validBank(const juce::ValueTree& set) const;

    // Listings and lookups read the in-memory tree only; another instance's changes show after the
    // next reload or transaction.
    std::vector<Bank> banks() const;
    std::vector<Preset> presets(const juce::String& bankId) const; // empty id: every set
    juce::StringArray categories(const juce::String& bankId) const;
    juce::ValueTree bankNode(const juce::String& id) const;
    juce::ValueTree presetNode(const juce::String& id) const;
    juce::MemoryBlock data(const juce::String& presetId) const;
    bool uniqueBank(const juce::String& name, const juce::String& exceptId) const;
    bool uniquePreset(const juce::String& bankId, const juce::String& name, const juce::String& exceptId) const;

    // Changes. Each runs as one transaction and reports failure by its result plus `lastError`.
    bool transact(const std::function<bool()>& change);
    juce::String addBank(juce::String name);
    bool renameBank(const juce::String& id, juce::String name);
    bool deleteBank(const juce::String& id);
    juce::String save(const juce::String& presetId, const juce::String& bankId, juce::String name,
                      juce::String category, const juce::MemoryBlock& patch);
    bool edit(const juce::String& presetId, const juce::String& bankId, juce::String name, juce::String category);
    bool erase(const juce::String& presetId);

    // Set files: one "BANK" element as a standalone UTF-8 XML document.
    juce::MemoryBlock exportBank(const juce::String& bankId) const;
    juce::String importBank(const juce::MemoryBlock& bytes);
    // The same import of a set that belongs in the library once: when the library, read again inside
    // the transaction, already holds a set of the file's name (in any case), nothing is written and
    // that set's id is returned.
    juce::String importBankOnce(const juce::MemoryBlock& bytes);
    // A set that came from a set file of a newer release gets that file's new sounds: the library's set
    // of the file's name (in any case) takes each sound of the file it was never given, once, after its
    // own presets. The set remembers every name it has been given, so a sound the user deleted stays
    // deleted; a preset of the set under a given name, the user's own included, is left as it is. A
    // set imported before sets remembered this is known by holding one of the file's sounds unchanged
    // and is taken to have been given the names it holds; a set of the user's own is left alone.
    // Returns how many sounds were added: 0 when there is no such set or nothing new (nothing is
    // written), -1 on failure, with `lastError` saying why.
    int addNewSoundsOfSet(const juce::MemoryBlock& bytes);

    // The library as last read or written; invalid until the first successful reload.
    const juce::ValueTree& libraryTree() const noexcept { return tree; }

    const juce::File file;
    juce::String lastError; // for the user; emptied by every reload

private:
    // Keys are data texts compared byte for byte; a hit skips both the decoding and the validator.
    struct TextHash
    {
        std::size_t operator()(const juce::String& text) const noexcept;
    };
    struct TextEqual
    {
        bool operator()(const juce::String& a, const juce::String& b) const noexcept;
    };
    using Verdicts = std::unordered_map<juce::String, bool, TextHash, TextEqual>;

    juce::String importSet(const juce::MemoryBlock& bytes, bool once);
    juce::ValueTree readSetFile(const juce::MemoryBlock& bytes);
    bool checkBank(const juce::ValueTree& set, Verdicts* seen) const;
    bool checkData(const juce::String& text, Verdicts* seen) const;
    bool acceptable(const juce::ValueTree& candidate, Verdicts& seen) const;
    juce::ValueTree readFile(Verdicts& seen) const;
    bool writeFile(); // sets lastError on failure
    bool readsBack(const std::string& text) const;
    void removeStaleTemporaries() const;

    static juce::ValueTree makeBank(const juce::String& id, const juce::String& name);
    static juce::MemoryBlock unpack(const juce::ValueTree& preset);

    const Validator validator;

    // Message thread only.
    juce::ValueTree tree;
    mutable Verdicts verdicts; // for the data texts of `tree` and of recent saves
};
