// zendrel-make-host-presets: the starter set as presets a host lists in its own preset menu, written
// at build time from the same set file the browser's ADD STARTER SOUNDS imports.
//
//   zendrel-make-host-presets SET.zendlbank --lv2 BUNDLE --lv2-uri URI
//   zendrel-make-host-presets SET.zendlbank --vst3 FOLDER --vst3-class CLASSID
//
// --lv2 writes one Turtle file per sound into BUNDLE/presets and lists each in BUNDLE/manifest.ttl,
// after what JUCE wrote there less the preset JUCE lists for the processor's one program, and
// corrects JUCE's description of the plug-in and its window (Lv2Description.h). --vst3 writes one
// .vstpreset file per sound into FOLDER. Both folders' earlier presets are removed first, so a
// renamed sound leaves no stale copy behind.
//
// Each preset's state is the plug-in's own state, exactly as the plug-in reads it: the sound's patch
// from the set, with its name, so a host's preset restores the whole patch (sequence and motion
// included) and the display names it. Like a library preset it holds none of the instance's options.
// The sound's category and description go where each format keeps such things: an LV2 preset's bank
// (one pset:Bank per category) and rdfs:comment, a .vstpreset's metadata chunk.

#include "Lv2Description.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"

#include <iostream>
#include <vector>

namespace
{
struct Sound
{
    juce::String name, category, description;
    juce::MemoryBlock state; // the patch as a preset keeps it, once the sound is loaded and named
};

int fail(const juce::String& message)
{
    std::cerr << "zendrel-make-host-presets: " << message << std::endl;
    return 1;
}

// The set read as IMPORT reads it, into a throw-away library that checks every patch with the
// processor; then each sound's patch as a host's preset under its name.
bool readSet(const juce::File& setFile, std::vector<Sound>& sounds, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (!setFile.loadFileAsData(bytes))
    {
        error = "cannot read " + setFile.getFullPathName();
        return false;
    }
    const juce::TemporaryFile folder;
    const auto libraryFile = folder.getFile().getChildFile("Presets.xml");
    ZendlProcessor checker;
    PresetLibrary library(libraryFile, [&checker](const juce::MemoryBlock& blob) {
        return checker.loadPatchData(blob.getData(), (int) blob.getSize(), false);
    });
    const auto setId = library.importBank(bytes);
    folder.getFile().deleteRecursively();
    if (setId.isEmpty())
    {
        error = setFile.getFullPathName() + ": " + library.lastError;
        return false;
    }

    for (const auto& preset : library.presets(setId))
    {
        // The patch written again by the codec, named and marked as a host's preset, from the
        // parameter values exactly as the set holds them. Read (and a processor's load and save) would
        // settle each value on the one the host's parameter keeps, through its 0..1 scale, which for
        // a skewed row can be a float step away: the preset would no longer hold the set's data, only
        // the same sound.
        const auto patch = library.data(preset.id);
        auto decoded = zendl::patch::read(patch.getData(), (int) patch.getSize());
        const auto xml = decoded.has_value() && patch.getSize() > 8
                             ? zendl::parseXmlSafely(static_cast<const char*>(patch.getData()) + 8, patch.getSize() - 8, {})
                             : nullptr;
        if (xml == nullptr)
        {
            error = preset.name + ": the processor refuses its patch";
            return false;
        }
        decoded->sound.parameters = zendl::treeFromXml(*xml);
        decoded->sound.name = preset.name;
        Sound sound{ preset.name, preset.category,
                     library.presetNode(preset.id).getProperty("description").toString().trim(),
                     zendl::patch::write(decoded->sound, nullptr, true) };
        sounds.push_back(std::move(sound));
    }
    if (sounds.empty())
    {
        error = setFile.getFullPathName() + " holds no sounds";
        return false;
    }
    return true;
}

// Lower-case letters and digits, runs of anything else as one hyphen: "Acid Bass" -> "acid-bass".
juce::String slugOf(const juce::String& name)
{
    juce::String slug;
    for (auto c : name.toLowerCase())
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            slug << juce::String::charToString(c);
        else if (slug.isNotEmpty() && !slug.endsWithChar('-'))
            slug << "-";
    }
    slug = slug.trimCharactersAtEnd("-");
    return slug.isEmpty() ? juce::String("sound") : slug;
}

// A distinct slug per sound, numbered on a clash.
std::vector<juce::String> slugsOf(const std::vector<Sound>& sounds)
{
    std::vector<juce::String> slugs;
    juce::StringArray taken;
    for (const auto& sound : sounds)
    {
        const auto base = slugOf(sound.name);
        auto slug = base;
        for (int n = 2; taken.contains(slug); ++n)
            slug = base + "-" + juce::String(n);
        taken.add(slug);
        slugs.push_back(slug);
    }
    return slugs;
}

juce::String turtleString(const juce::String& text)
{
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n") + "\"";
}

bool writeText(const juce::File& file, const juce::String& text, juce::String& error)
{
    if (!file.replaceWithText(text, false, false, "\n"))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

// JUCE's LV2 wrapper keeps the whole state as one property, `<plug-in URI>:StateString`, an
// atom:String holding the plug-in's getStateInformation bytes in JUCE's base-64 text; a preset whose
// state:state carries that property is restored through the plug-in's own setStateInformation. A
// plain Turtle literal reaches the plug-in as an atom:String.
constexpr const char* manifestMarker = "# The starter sounds, written by zendrel-make-host-presets.";

int writeLv2(const juce::File& bundle, const juce::String& pluginUri, const std::vector<Sound>& sounds)
{
    const auto manifest = bundle.getChildFile("manifest.ttl");
    auto text = manifest.loadFileAsString();
    if (!text.contains("a lv2:Plugin"))
        return fail("no plug-in manifest in " + bundle.getFullPathName() + " (JUCE writes it first)");
    juce::String error;
    // A manifest JUCE did not write again since the last run still holds the earlier list, and no
    // longer JUCE's program.
    if (text.contains(manifestMarker))
        text = text.upToFirstOccurrenceOf(manifestMarker, false, false).trimEnd() + "\n";
    else
    {
        // JUCE lists the processor's program ("Init", the state a new instance has anyway) as a
        // preset, which hosts file among the user's own; the starter sounds are the presets.
        ZendlProcessor processor;
        juce::StringArray programs;
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            programs.add(processor.getProgramName(i));
        if (!zendl::lv2::removeProgramPresets(text, pluginUri, programs, error))
            return fail(error);
        text = text.trimEnd() + "\n";
    }
    if (!zendl::lv2::correctDescriptionFiles(bundle, pluginUri, error))
        return fail(error);

    const auto folder = bundle.getChildFile("presets");
    folder.deleteRecursively();
    if (!folder.createDirectory())
        return fail("cannot create " + folder.getFullPathName());

    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    // The property declared, so that validators know it; hosts pass it on unread.
    text << "\n" << manifestMarker << "\n\n"
         << "<" << pluginUri << ":StateString>\n"
            "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
            "\trdfs:label \"Zendrel state\" ;\n"
            "\trdfs:comment \"The whole state of the plug-in, in the form its own state chunk takes.\" .\n";
    // The categories as banks, in the set's order of first appearance.
    juce::StringArray categories;
    for (const auto& sound : sounds)
        if (sound.category.isNotEmpty())
            categories.addIfNotAlreadyThere(sound.category);
    const auto bankUri = [&](const juce::String& category) { return pluginUri + "/banks/" + slugOf(category); };
    for (const auto& category : categories)
        text << "\n<" << bankUri(category) << ">\n"
             << "\ta pset:Bank ;\n"
             << "\trdfs:label " << turtleString(category) << " .\n";

    const auto slugs = slugsOf(sounds);
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto& sound = sounds[i];
        const auto uri = pluginUri + "/presets/" + slugs[i];
        const auto file = "presets/" + slugs[i] + ".ttl";
        auto subject = "<" + uri + ">\n"
                       "\ta pset:Preset ;\n"
                       "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                       "\trdfs:label " + turtleString(sound.name) + " ;\n";
        if (sound.category.isNotEmpty())
            subject << "\tpset:bank <" << bankUri(sound.category) << "> ;\n";
        if (sound.description.isNotEmpty())
            subject << "\trdfs:comment " << turtleString(sound.description) << " ;\n";
        text << "\n" << subject << "\trdfs:seeAlso <" << file << "> .\n";

        const auto preset = prefixes + "\n" + subject
                            + "\tstate:state [\n"
                              "\t\t<" + pluginUri + ":StateString> "
                            + turtleString(sound.state.toBase64Encoding()) + "\n\t] .\n";
        if (!writeText(bundle.getChildFile(file), preset, error))
            return fail(error);
    }
    if (!writeText(manifest, text, error))
        return fail(error);
    std::cout << sounds.size() << " LV2 presets -> " << folder.getFullPathName() << "\n";
    return 0;
}

// The preset's metadata as the VST3 SDK's preset file keeps it in its "Info" chunk: an XML document
// of string attributes, the keys those of the SDK's preset attributes (the plug-in, its category, the
// preset's name and instrument group, which hosts file a preset under) and of the MediaBay's comment.
juce::MemoryBlock vstMetaInfo(const juce::String& pluginName, const Sound& sound)
{
    juce::XmlElement info("MetaInfo");
    const auto add = [&info](const char* key, const juce::String& value) {
        if (value.isEmpty())
            return;
        auto* attribute = info.createNewChildElement("Attr");
        attribute->setAttribute("id", key);
        attribute->setAttribute("value", value);
        attribute->setAttribute("type", "string");
        attribute->setAttribute("flags", "writeProtected"); // a factory preset
    };
    add("MediaType", "VstPreset");
    add("PlugInName", pluginName);
    add("PlugInCategory", "Instrument|Synth");
    add("Name", sound.name);
    add("MusicalInstrument", sound.category);
    add("MediaComment", sound.description);
    juce::MemoryOutputStream out;
    info.writeTo(out, {});
    return out.getMemoryBlock();
}

// The VST3 preset file: the header ("VST3", format version 1, the component's class ID as 32 ASCII
// hex digits, the offset of the chunk list), the chunks' data, then the chunk list ("List", the
// count, and per chunk its ID, offset and size). Numbers are little-endian. "Comp" holds the component
// state: JUCE's VST3 wrapper takes the plug-in's state bytes there as they are (the private data it
// appends when saving is optional), and its edit controller keeps no state of its own, so no "Cont"
// chunk is needed. "Info" holds the metadata; it is listed first, so the state's entry ends the file.
juce::MemoryBlock vstPreset(const juce::String& classId, const juce::String& pluginName, const Sound& sound)
{
    constexpr juce::int64 headerBytes = 4 + 4 + 32 + 8;
    const auto& state = sound.state;
    const auto info = vstMetaInfo(pluginName, sound);
    const auto infoOffset = headerBytes + (juce::int64) state.getSize();
    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    out.writeInt(1);
    out.write(classId.toRawUTF8(), 32);
    out.writeInt64(infoOffset + (juce::int64) info.getSize());
    out.write(state.getData(), state.getSize());
    out.write(info.getData(), info.getSize());
    out.write("List", 4);
    out.writeInt(2);
    out.write("Info", 4);
    out.writeInt64(infoOffset);
    out.writeInt64((juce::int64) info.getSize());
    out.write("Comp", 4);
    out.writeInt64(headerBytes);
    out.writeInt64((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

int writeVst3(const juce::File& folder, const juce::String& classId, const std::vector<Sound>& sounds)
{
    if (classId.length() != 32 || !classId.containsOnly("0123456789ABCDEF"))
        return fail("the class ID must be 32 upper-case hex digits: " + classId);
    folder.deleteRecursively();
    if (!folder.createDirectory())
        return fail("cannot create " + folder.getFullPathName());
    const auto pluginName = ZendlProcessor().getName();
    juce::StringArray taken;
    for (const auto& sound : sounds)
    {
        // The host lists a preset by its file name.
        auto name = juce::File::createLegalFileName(sound.name);
        for (int n = 2; taken.contains(name, true); ++n)
            name = juce::File::createLegalFileName(sound.name) + " " + juce::String(n);
        taken.add(name);
        const auto file = folder.getChildFile(name + ".vstpreset");
        const auto bytes = vstPreset(classId, pluginName, sound);
        if (!file.replaceWithData(bytes.getData(), bytes.getSize()))
            return fail("cannot write " + file.getFullPathName());
    }
    std::cout << sounds.size() << " VST3 presets -> " << folder.getFullPathName() << "\n";
    return 0;
}

const char* const usage = "usage: zendrel-make-host-presets SET.zendlbank (--lv2 BUNDLE --lv2-uri URI | "
                          "--vst3 FOLDER --vst3-class CLASSID)";
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::File setFile, lv2Bundle, vst3Folder;
    juce::String pluginUri, classId;
    const auto here = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--lv2" && hasValue)
            lv2Bundle = here.getChildFile(juce::String::fromUTF8(argv[++i]));
        else if (arg == "--lv2-uri" && hasValue)
            pluginUri = juce::String::fromUTF8(argv[++i]);
        else if (arg == "--vst3" && hasValue)
            vst3Folder = here.getChildFile(juce::String::fromUTF8(argv[++i]));
        else if (arg == "--vst3-class" && hasValue)
            classId = juce::String::fromUTF8(argv[++i]).toUpperCase();
        else if (setFile == juce::File() && !arg.startsWith("-"))
            setFile = here.getChildFile(arg);
        else
            return fail(usage);
    }
    const bool lv2 = lv2Bundle != juce::File() && pluginUri.isNotEmpty();
    const bool vst3 = vst3Folder != juce::File() && classId.isNotEmpty();
    if (setFile == juce::File() || (!lv2 && !vst3) || (lv2Bundle != juce::File() && !lv2)
        || (vst3Folder != juce::File() && !vst3))
        return fail(usage);

    std::vector<Sound> sounds;
    juce::String error;
    if (!readSet(setFile, sounds, error))
        return fail(error);
    if (lv2 && writeLv2(lv2Bundle, pluginUri, sounds) != 0)
        return 1;
    if (vst3 && writeVst3(vst3Folder, classId, sounds) != 0)
        return 1;
    return 0;
}
