#include "PresetLibrary.h"

#include "SafeXml.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace
{

const juce::Identifier libraryType("ZENDL_LIBRARY");
const juce::Identifier bankType("BANK");
const juce::Identifier presetType("PRESET");
const juce::Identifier versionAttribute("version");
const juce::Identifier idAttribute("id");
const juce::Identifier nameAttribute("name");
const juce::Identifier categoryAttribute("category");
const juce::Identifier dataAttribute("data");
// On a set imported from a set file: the names of the file's sounds the set has been given, one a line.
const juce::Identifier givenAttribute("given");

const juce::String factoryId("factory");
const juce::String userId("user");

constexpr juce::int64 maxLibraryBytes = 33554432; // a file of this size or more is refused
constexpr std::size_t maxSetFileBytes = 16777216;
constexpr std::size_t maxDataChars = 1500000;
constexpr int maxNameChars = 80;
constexpr int lockTimeoutMs = 2000;

// Our own files are three levels deep with four attributes per element. The margins let a preset
// carry some extra content, while a hostile file can neither exhaust the stack of JUCE's recursive
// parser nor make the tree cost gigabytes: a library at its size limit holds some ten thousand real
// presets, far below the element limit.
const zendl::XmlLimits xmlLimits{ 32, 100000, 64 };

const char* const readFailure = "The preset library could not be read. The saved library has been left untouched.";
const char* const busyFailure = "The library is busy. Please try again.";
const char* const refusedChange = "Choose a valid name and set. Names must be unique within a set.";
const char* const folderFailure = "The preset library folder could not be created.";
const char* const saveFailure = "The preset library could not be saved. Your previous library is unchanged.";
const char* const setTooLarge = "The set is too large.";
const char* const invalidSet = "This is not a valid Zendrel preset set.";

const juce::StringArray defaultCategories{ "Bass", "Lead", "Pad", "Keys", "Pluck", "Arp", "Sequence", "FX", "Other" };

juce::String cleanName(const juce::String& name)
{
    return name.trim().substring(0, maxNameChars);
}

juce::String cleanCategory(const juce::String& category)
{
    const auto cleaned = cleanName(category);
    return cleaned.isEmpty() ? juce::String("Other") : cleaned;
}

juce::String newId()
{
    return juce::Uuid().toString();
}

juce::String textOf(const juce::ValueTree& node, const juce::Identifier& attribute)
{
    return node[attribute].toString();
}

// Case-insensitive name comparison reduced to a key: JUCE's compareIgnoreCase compares the upper-case
// forms character by character, so equal keys are exactly the names it calls equal.
juce::String nameKey(const juce::String& name)
{
    return name.toUpperCase();
}

// Whether a set holds one of a set file's sounds as the file has it: under its name, with its patch.
// The released sounds never change, so a set imported from an earlier file still holds them.
bool holdsASoundOf(const juce::ValueTree& set, const juce::ValueTree& file)
{
    for (const auto& mine : set)
        for (const auto& sound : file)
            if (textOf(mine, nameAttribute) == textOf(sound, nameAttribute) &&
                textOf(mine, dataAttribute) == textOf(sound, dataAttribute))
                return true;
    return false;
}

// The names of a set's presets, one a line: what a set just imported from its file has been given.
juce::String givenNames(const juce::ValueTree& set)
{
    juce::StringArray names;
    for (const auto& preset : set)
        names.add(textOf(preset, nameAttribute));
    return names.joinIntoString("\n");
}

// Decodes JUCE's base-64 text form (the byte count, '.', then one character per 6 bits, least
// significant bits first). Stricter than MemoryBlock::fromBase64Encoding, which trusts the count
// (a hostile "2000000000." would allocate 2 GB before reading a single character) and skips
// characters outside its alphabet: here the count must be non-zero and match the characters exactly.
bool decodeBlock(const juce::String& text, juce::MemoryBlock& result)
{
    static const auto values = []
    {
        std::array<signed char, 256> table{};
        table.fill(-1);
        const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        for (int i = 0; i < 64; ++i)
            table[(unsigned char) alphabet[i]] = (signed char) i;
        return table;
    }();

    const char* s = text.toRawUTF8();
    const std::size_t n = std::strlen(s);

    std::size_t i = 0;
    std::uint64_t count = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
    {
        if (i == 10)
            return false;
        count = count * 10 + (std::uint64_t)(s[i] - '0');
    }
    if (i == 0 || i == n || s[i] != '.' || count == 0)
        return false;
    ++i;
    if (n - i != (count * 8 + 5) / 6)
        return false;

    result.setSize((std::size_t) count, false);
    auto* out = static_cast<std::uint8_t*>(result.getData());
    std::uint32_t bits = 0;
    int numBits = 0;
    for (; i < n; ++i)
    {
        const int value = values[(unsigned char) s[i]];
        if (value < 0)
            return false;
        bits |= (std::uint32_t) value << numBits;
        numBits += 6;
        if (numBits >= 8)
        {
            *out++ = (std::uint8_t)(bits & 0xff);
            bits >>= 8;
            numBits -= 8;
        }
    }
    return bits == 0; // the encoder pads with zero bits
}

// "version" must be the integer 1 written as plain digits; "1.5" or "1x" from some later format is
// not mistaken for it.
bool isVersionOne(const juce::var& version)
{
    const auto text = version.toString().trim();
    return text.isNotEmpty() && text.containsOnly("0123456789") && text.trimCharactersAtStart("0") == "1";
}

// JUCE's XML writer hands over most characters one at a time; a plain growing string takes them
// several times faster than a MemoryOutputStream, which matters for a library of several megabytes.
class TextSink final : public juce::OutputStream
{
public:
    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64) text.size(); }
    bool setPosition(juce::int64) override { return false; }
    bool write(const void* data, std::size_t numBytes) override
    {
        text.append(static_cast<const char*>(data), numBytes);
        return true;
    }
    bool writeByte(char byte) override
    {
        text.push_back(byte);
        return true;
    }

    std::string text;
};

// The document in the default text format: XML declaration, then the indented elements.
std::string documentText(const juce::XmlElement& xml)
{
    TextSink sink;
    xml.writeTo(sink, {});
    return std::move(sink.text);
}

} // namespace

zendl::FileTransactionLock::FileTransactionLock(const juce::String& name, int timeoutMs)
    : local(localLockFor(name)), crossProcess(name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock<std::mutex> guard(local.mutex);
        // A change started from inside another change on this thread would wait for itself.
        if (local.held && local.owner == std::this_thread::get_id())
            return;
        if (!local.released.wait_until(guard, deadline, [this] { return !local.held; }))
            return;
        local.held = true;
        local.owner = std::this_thread::get_id();
        holdsLocal = true;
    }

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    entered = crossProcess.enter(juce::jmax(0, (int) left.count()));
}

zendl::FileTransactionLock::~FileTransactionLock()
{
    if (entered)
        crossProcess.exit();
    if (holdsLocal)
    {
        std::lock_guard<std::mutex> guard(local.mutex);
        local.held = false;
        local.released.notify_all();
    }
}

zendl::FileTransactionLock::LocalLock& zendl::FileTransactionLock::localLockFor(const juce::String& name)
{
    static std::mutex registryMutex;
    static std::map<juce::String, std::unique_ptr<LocalLock>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    auto& lock = registry[name];
    if (lock == nullptr)
        lock = std::make_unique<LocalLock>();
    return *lock;
}

bool zendl::readFileAtMost(const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return false;
    // Read one byte past the limit rather than trusting a size taken before the read.
    const auto numRead = in.readIntoMemoryBlock(bytes, (ssize_t) limit + 1);
    return in.getStatus().wasOk() && (juce::int64) numRead <= limit;
}

// Writes the bytes beside the target and moves them over it. JUCE's replacement is a rename on
// POSIX and ReplaceFile on Windows, so a reader meets either the old or the new library and a
// process that dies half-way leaves at worst a stray temporary file, never a damaged library.
bool zendl::replaceFileContent(const juce::File& target, const void* bytes, std::size_t numBytes)
{
    juce::TemporaryFile temporary(target);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (out.failedToOpen() || !out.write(bytes, numBytes))
            return false;
        out.flush(); // reaches the disk before the move makes it the library
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

std::size_t PresetLibrary::TextHash::operator()(const juce::String& text) const noexcept
{
    return std::hash<std::string_view>()(std::string_view(text.toRawUTF8()));
}

bool PresetLibrary::TextEqual::operator()(const juce::String& a, const juce::String& b) const noexcept
{
    return a.toRawUTF8() == b.toRawUTF8() || std::strcmp(a.toRawUTF8(), b.toRawUTF8()) == 0;
}

PresetLibrary::PresetLibrary(juce::File libraryFile, Validator patchValidator) :
    file(std::move(libraryFile)), validator(std::move(patchValidator))
{
    reload();
}

juce::File PresetLibrary::defaultFile()
{
    auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    folder = folder.getChildFile("Application Support");
#endif
    return folder.getChildFile("Zendrel").getChildFile("Presets.xml");
}

//==============================================================================
bool PresetLibrary::reload()
{
    lastError.clear();

    if (!file.exists())
    {
        juce::ValueTree empty(libraryType);
        empty.setProperty(versionAttribute, 1, nullptr);
        empty.appendChild(makeBank(factoryId, "Factory"), nullptr);
        empty.appendChild(makeBank(userId, "User"), nullptr);
        tree = empty;
        verdicts.clear();
        return true;
    }

    Verdicts seen;
    auto candidate = readFile(seen);
    if (!candidate.isValid())
    {
        lastError = readFailure;
        return false;
    }
    tree = candidate;
    verdicts = std::move(seen); // keeps only the texts the library now holds
    return true;
}

juce::ValueTree PresetLibrary::readFile(Verdicts& seen) const
{
    try
    {
        juce::MemoryBlock bytes;
        if (file.getSize() >= maxLibraryBytes || !zendl::readFileAtMost(file, maxLibraryBytes - 1, bytes))
            return {};
        auto xml = zendl::parseXmlSafely(bytes.getData(), bytes.getSize(), xmlLimits);
        if (xml == nullptr)
            return {};
        auto candidate = zendl::treeFromXml(*xml);
        return acceptable(candidate, seen) ? candidate : juce::ValueTree();
    }
    catch (const std::exception&) // out of memory on a huge but legal file: treat it as unreadable
    {
        return {};
    }
}

bool PresetLibrary::acceptable(const juce::ValueTree& candidate, Verdicts& seen) const
{
    if (!candidate.hasType(libraryType) || !isVersionOne(candidate[versionAttribute]))
        return false;

    std::unordered_set<juce::String> setIds, setNames, presetIds;
    for (const auto& set : candidate)
    {
        if (!checkBank(set, &seen))
            return false;
        if (!setIds.insert(textOf(set, idAttribute)).second ||
            !setNames.insert(nameKey(textOf(set, nameAttribute))).second)
            return false;
        for (const auto& preset : set)
            if (!presetIds.insert(textOf(preset, idAttribute)).second)
                return false;
    }
    return setIds.count(factoryId) == 1 && setIds.count(userId) == 1;
}

bool PresetLibrary::validBank(const juce::ValueTree& set) const
{
    return checkBank(set, nullptr);
}

bool PresetLibrary::checkBank(const juce::ValueTree& set, Verdicts* seen) const
{
    if (!set.hasType(bankType) || textOf(set, idAttribute).isEmpty() || cleanName(textOf(set, nameAttribute)).isEmpty())
        return false;

    std::unordered_set<juce::String> ids, names;
    for (const auto& preset : set)
    {
        if (!preset.hasType(presetType))
            return false;
        const auto id = textOf(preset, idAttribute);
        const auto name = textOf(preset, nameAttribute);
        if (id.isEmpty() || !ids.insert(id).second)
            return false;
        if (name.trim().isEmpty() || !names.insert(nameKey(name)).second)
            return false;
        if (!checkData(textOf(preset, dataAttribute), seen))
            return false;
    }
    return true;
}

bool PresetLibrary::checkData(const juce::String& text, Verdicts* seen) const
{
    // Base-64 text is ASCII, so a text longer in bytes than the limit is either too long or invalid.
    if (std::strlen(text.toRawUTF8()) > maxDataChars)
        return false;

    bool verdict = false;
    auto known = verdicts.find(text);
    if (known != verdicts.end())
        verdict = known->second;
    else if (seen != nullptr && (known = seen->find(text)) != seen->end())
        return known->second;
    else
    {
        juce::MemoryBlock patch;
        verdict = decodeBlock(text, patch) && validator != nullptr && validator(patch);
    }

    // A reload collects the verdicts of the texts it met and keeps only those; other calls add to
    // the kept ones (a save's text is read back by the next transaction).
    if (seen != nullptr)
        seen->emplace(text, verdict);
    else
        verdicts.emplace(text, verdict);
    return verdict;
}

//==============================================================================
std::vector<PresetLibrary::Bank> PresetLibrary::banks() const
{
    std::vector<Bank> result;
    for (const auto& set : tree)
        result.push_back({ textOf(set, idAttribute), textOf(set, nameAttribute) });
    return result;
}

std::vector<PresetLibrary::Preset> PresetLibrary::presets(const juce::String& bankId) const
{
    std::vector<Preset> result;
    for (const auto& set : tree)
    {
        const auto setId = textOf(set, idAttribute);
        if (bankId.isNotEmpty() && setId != bankId)
            continue;
        for (const auto& preset : set)
            result.push_back({ textOf(preset, idAttribute), setId, textOf(preset, nameAttribute),
                               textOf(preset, categoryAttribute) });
    }
    std::sort(result.begin(), result.end(),
              [](const Preset& a, const Preset& b) { return a.name.compareIgnoreCase(b.name) < 0; });
    return result;
}

juce::StringArray PresetLibrary::categories(const juce::String& bankId) const
{
    auto result = defaultCategories;
    for (const auto& preset : presets(bankId))
        result.addIfNotAlreadyThere(preset.category);
    return result;
}

juce::ValueTree PresetLibrary::bankNode(const juce::String& id) const
{
    for (const auto& set : tree)
        if (textOf(set, idAttribute) == id)
            return set;
    return {};
}

juce::ValueTree PresetLibrary::presetNode(const juce::String& id) const
{
    for (const auto& set : tree)
        for (const auto& preset : set)
            if (textOf(preset, idAttribute) == id)
                return preset;
    return {};
}

juce::MemoryBlock PresetLibrary::data(const juce::String& presetId) const
{
    const auto preset = presetNode(presetId);
    return preset.isValid() ? unpack(preset) : juce::MemoryBlock();
}

bool PresetLibrary::uniqueBank(const juce::String& name, const juce::String& exceptId) const
{
    for (const auto& set : tree)
        if (textOf(set, idAttribute) != exceptId && textOf(set, nameAttribute).equalsIgnoreCase(name))
            return false;
    return true;
}

bool PresetLibrary::uniquePreset(const juce::String& bankId, const juce::String& name,
                                 const juce::String& exceptId) const
{
    for (const auto& preset : bankNode(bankId))
        if (textOf(preset, idAttribute) != exceptId && textOf(preset, nameAttribute).equalsIgnoreCase(name))
            return false;
    return true;
}

//==============================================================================
bool PresetLibrary::transact(const std::function<bool()>& change)
{
    zendl::FileTransactionLock lock("ZENDL-presets-" + juce::String::toHexString(file.hashCode64()), lockTimeoutMs);
    if (!lock.isEntered())
    {
        lastError = busyFailure;
        return false;
    }

    if (!reload())
        return false;

    const auto backup = tree.createCopy();
    bool changed = false;
    try
    {
        changed = change();
    }
    catch (const std::exception&)
    {
        changed = false;
    }
    if (!changed)
    {
        tree = backup;
        if (lastError.isEmpty())
            lastError = refusedChange;
        return false;
    }

    if (!writeFile())
    {
        tree = backup;
        return false;
    }
    return true;
}

bool PresetLibrary::writeFile()
{
    if (!file.getParentDirectory().createDirectory())
    {
        lastError = folderFailure;
        return false;
    }

    try
    {
        auto xml = tree.createXml();
        if (xml != nullptr)
        {
            const auto text = documentText(*xml);
            if ((juce::int64) text.size() < maxLibraryBytes && readsBack(text)
                && zendl::replaceFileContent(file, text.data(), text.size()))
            {
                removeStaleTemporaries();
                return true;
            }
        }
    }
    catch (const std::exception&)
    {
    }
    lastError = saveFailure;
    return false;
}

// The document about to be written must pass the very read the next reload makes, limits included:
// a change that would leave a library nobody can open fails instead (an imported set nested deeper
// than the reader allows, a library grown past its element limit).
bool PresetLibrary::readsBack(const std::string& text) const
{
    const auto xml = zendl::parseXmlSafely(text.data(), text.size(), xmlLimits);
    if (xml == nullptr)
        return false;
    Verdicts seen;
    return acceptable(zendl::treeFromXml(*xml), seen);
}

// A writer killed between writing its temporary file and moving it leaves the file behind. Called
// under the transaction lock right after a write, when no other writer can be half-way.
void PresetLibrary::removeStaleTemporaries() const
{
    const auto stem = file.getFileNameWithoutExtension() + "_temp";
    for (const auto& stray : file.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                         stem + "*" + file.getFileExtension()))
        if (juce::CharacterFunctions::getHexDigitValue(stray.getFileName()[stem.length()]) >= 0)
            stray.deleteFile();
}

juce::String PresetLibrary::addBank(juce::String name)
{
    name = cleanName(name);
    const auto id = newId();
    const bool added = transact(
        [&]
        {
            if (name.isEmpty() || !uniqueBank(name, {}))
                return false;
            tree.appendChild(makeBank(id, name), nullptr);
            return true;
        });
    return added ? id : juce::String();
}

bool PresetLibrary::renameBank(const juce::String& id, juce::String name)
{
    name = cleanName(name);
    return transact(
        [&]
        {
            auto set = bankNode(id);
            if (id == factoryId || id == userId || !set.isValid() || name.isEmpty() || !uniqueBank(name, id))
                return false;
            set.setProperty(nameAttribute, name, nullptr);
            return true;
        });
}

bool PresetLibrary::deleteBank(const juce::String& id)
{
    return transact(
        [&]
        {
            auto set = bankNode(id);
            if (id == factoryId || id == userId || !set.isValid())
                return false;
            tree.removeChild(set, nullptr);
            return true;
        });
}

juce::String PresetLibrary::save(const juce::String& presetId, const juce::String& bankId, juce::String name,
                                 juce::String category, const juce::MemoryBlock& patch)
{
    name = cleanName(name);
    category = cleanCategory(category);
    const auto id = presetId.isNotEmpty() ? presetId : newId();
    const auto text = patch.toBase64Encoding();

    const bool saved = transact(
        [&]
        {
            auto set = bankNode(bankId);
            if (!set.isValid() || name.isEmpty() || !uniquePreset(bankId, name, presetId))
                return false;
            // The reading rules too, not just the validator: a preset the next read would refuse would
            // make the whole library unreadable.
            if (!checkData(text, nullptr))
                return false;

            juce::ValueTree preset;
            if (presetId.isNotEmpty())
            {
                preset = presetNode(presetId);
                if (!preset.isValid())
                    return false;
                preset.getParent().removeChild(preset, nullptr);
            }
            else
            {
                preset = juce::ValueTree(presetType);
                preset.setProperty(idAttribute, id, nullptr);
            }
            preset.setProperty(nameAttribute, name, nullptr);
            preset.setProperty(categoryAttribute, category, nullptr);
            preset.setProperty(dataAttribute, text, nullptr);
            set.appendChild(preset, nullptr);
            return true;
        });
    return saved ? id : juce::String();
}

bool PresetLibrary::edit(const juce::String& presetId, const juce::String& bankId, juce::String name,
                         juce::String category)
{
    name = cleanName(name);
    category = cleanCategory(category);
    return transact(
        [&]
        {
            auto preset = presetNode(presetId);
            auto set = bankNode(bankId);
            if (!preset.isValid() || !set.isValid() || name.isEmpty() || !uniquePreset(bankId, name, presetId))
                return false;
            preset.getParent().removeChild(preset, nullptr);
            preset.setProperty(nameAttribute, name, nullptr);
            preset.setProperty(categoryAttribute, category, nullptr);
            set.appendChild(preset, nullptr);
            return true;
        });
}

bool PresetLibrary::erase(const juce::String& presetId)
{
    return transact(
        [&]
        {
            auto preset = presetNode(presetId);
            if (!preset.isValid())
                return false;
            preset.getParent().removeChild(preset, nullptr);
            return true;
        });
}

//==============================================================================
juce::MemoryBlock PresetLibrary::exportBank(const juce::String& bankId) const
{
    const auto set = bankNode(bankId);
    if (!set.isValid())
        return {};
    const auto xml = set.createXml();
    if (xml == nullptr)
        return {};
    const auto text = documentText(*xml);
    return { text.data(), text.size() };
}

juce::String PresetLibrary::importBank(const juce::MemoryBlock& bytes)
{
    return importSet(bytes, false);
}

juce::String PresetLibrary::importBankOnce(const juce::MemoryBlock& bytes)
{
    return importSet(bytes, true);
}

// A set file's one set, checked as the library checks its own; invalid, with `lastError`, otherwise.
juce::ValueTree PresetLibrary::readSetFile(const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > maxSetFileBytes)
    {
        lastError = setTooLarge;
        return {};
    }

    juce::ValueTree set;
    try
    {
        if (auto xml = zendl::parseXmlSafely(bytes.getData(), bytes.getSize(), xmlLimits))
            set = zendl::treeFromXml(*xml);
    }
    catch (const std::exception&)
    {
        set = {};
    }
    if (!set.isValid() || !validBank(set))
    {
        lastError = invalidSet;
        return {};
    }
    return set;
}

juce::String PresetLibrary::importSet(const juce::MemoryBlock& bytes, bool once)
{
    auto set = readSetFile(bytes);
    if (!set.isValid())
        return {};

    const auto id = newId();
    const auto baseName = cleanName(textOf(set, nameAttribute));
    juce::String present;
    const bool imported = transact(
        [&]
        {
            // Asked of the file as read inside the lock: another instance may have added the set
            // since this one last looked, and the answer must not change before the write.
            if (once)
                for (const auto& other : tree)
                    if (textOf(other, nameAttribute).equalsIgnoreCase(baseName))
                        present = textOf(other, idAttribute);
            if (present.isNotEmpty())
                return false;

            auto name = baseName;
            for (int n = 2; !uniqueBank(name, {}); ++n)
                name = baseName + " " + juce::String(n);
            set.setProperty(idAttribute, id, nullptr);
            set.setProperty(nameAttribute, name, nullptr);
            set.setProperty(givenAttribute, givenNames(set), nullptr);
            for (auto preset : set)
                preset.setProperty(idAttribute, newId(), nullptr);
            tree.appendChild(set, nullptr);
            return true;
        });
    if (present.isNotEmpty())
    {
        lastError.clear(); // nothing to do is not a failure
        return present;
    }
    return imported ? id : juce::String();
}

int PresetLibrary::addNewSoundsOfSet(const juce::MemoryBlock& bytes)
{
    const auto file = readSetFile(bytes);
    if (!file.isValid())
        return -1;
    const auto setName = cleanName(textOf(file, nameAttribute));

    // Asked of the library as read inside the lock, as every change is: a nothing-to-do answer must not
    // write, and the set must not take a sound twice when two instances open at once.
    int added = 0;
    bool nothingNew = false;
    const bool changed = transact(
        [&]
        {
            juce::ValueTree set;
            for (const auto& other : tree)
                if (!set.isValid() && textOf(other, nameAttribute).equalsIgnoreCase(setName))
                    set = other;
            if (!set.isValid())
            {
                nothingNew = true;
                return false;
            }
            if (!set.hasProperty(givenAttribute) && !holdsASoundOf(set, file))
            {
                nothingNew = true; // a set of the user's own that only shares the name
                return false;
            }
            auto given = juce::StringArray::fromLines(set.hasProperty(givenAttribute) ? set[givenAttribute].toString()
                                                                                      : givenNames(set));
            given.removeEmptyStrings();
            for (const auto& sound : file)
            {
                const auto name = textOf(sound, nameAttribute);
                if (given.contains(name))
                    continue;
                given.add(name);
                if (!uniquePreset(textOf(set, idAttribute), name, {}))
                    continue;
                auto copy = sound.createCopy();
                copy.setProperty(idAttribute, newId(), nullptr);
                set.appendChild(copy, nullptr);
                ++added;
            }
            if (given.joinIntoString("\n") == set[givenAttribute].toString())
            {
                nothingNew = true;
                return false;
            }
            set.setProperty(givenAttribute, given.joinIntoString("\n"), nullptr);
            return true;
        });
    if (nothingNew)
    {
        lastError.clear(); // nothing to do is not a failure
        return 0;
    }
    return changed ? added : -1;
}

//==============================================================================
juce::ValueTree PresetLibrary::makeBank(const juce::String& id, const juce::String& name)
{
    juce::ValueTree set(bankType);
    set.setProperty(idAttribute, id, nullptr);
    set.setProperty(nameAttribute, name, nullptr);
    return set;
}

juce::MemoryBlock PresetLibrary::unpack(const juce::ValueTree& preset)
{
    juce::MemoryBlock patch;
    if (!decodeBlock(textOf(preset, dataAttribute), patch))
        patch.reset();
    return patch;
}
