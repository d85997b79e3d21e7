// The edit menu behind the display: patch, panic, sequence, options, tuning, tempo sync, delay mix, gate
// and motion commands.

#include "ZendlEditor.h"

#include "performance/Tuning.h"
#include "presets/PresetLibrary.h"
#include "presets/SafeXml.h"

namespace
{
// Takes a value in plain units and converts it to the host's 0 to 1 range. The begin and end calls
// bracket the change so that the host can record it as one complete edit.
void setAsGesture(juce::RangedAudioParameter& parameter, float plain)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    parameter.endChangeGesture();
}
} // namespace

// Copies the parameter number of each motion track, so that the menu and the handling of its
// result work from the same list even if the tracks change in between.
ZendlEditor::MotionTracks ZendlEditor::motionTracks() const
{
    MotionTracks tracks{};
    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t] = processor.performance.motion.tracks[t].parameter.load();
    return tracks;
}

// The item numbers are a contract with editMenuResult: 1 to 15 are single commands, 20 to 27 the
// delay mix, 100 to 117 the gate, 1000 and up the motion tracks, 3000 and up the MIDI controllers.
// A number changed here must change there too. 0 cannot be used, as it reports a dismissed menu.
juce::PopupMenu ZendlEditor::buildEditMenu(const MotionTracks& tracks) const
{
    const auto raw = [this](int index) { return processor.rawValues[(size_t) index]->load(); };
    const float delayMix = raw(zendl::index::delayMix), gate = raw(zendl::index::gate);

    juce::PopupMenu menu;
    menu.addItem(1, "Init patch");
    menu.addItem(2, "Preset library...");
    menu.addItem(3, "Save preset...");
    menu.addSeparator();
    menu.addItem(4, "Panic / stop all sound");
    menu.addItem(5, "Clear sequence");
    menu.addItem(9, "Follow host transport", true, processor.performance.followTransport.load());
    menu.addItem(10, "High-quality oscillators", true, processor.performance.highQualityOscillators.load());
    menu.addItem(11, "Load tuning...");
    // Ticked when the processor holds no scale text, which is how standard tuning is recognised
    // here.
    menu.addItem(12, "Standard tuning", true, processor.tuningFiles().first.empty());
    menu.addItem(13, "Sync LFO rate to tempo", true, zendl::isNoteValue(processor.performance.lfoSync.load()));
    menu.addItem(14, "Sync delay time to tempo", true, zendl::isNoteValue(processor.performance.delaySync.load()));
    menu.addItem(15, "MPE", true, processor.performance.expressionZone.load() != 0);
    menu.addSeparator();

    juce::PopupMenu mix;
    // The ticks allow half a percent either way, because a value that went through the 0 to 1
    // conversion seldom compares equal. A mix of 0.25 lies between two items and ticks neither.
    mix.addItem(20, "Dry (0%)", true, std::abs(delayMix) <= 0.005f);
    // Item 23 is 10 * 3 = 30% and is ticked from about 0.295 to 0.305.
    for (int id = 21; id <= 27; ++id)
        mix.addItem(id, juce::String(10 * (id - 20)) + "%", true, std::abs(delayMix - 0.1f * (float) (id - 20)) <= 0.005f);
    menu.addSubMenu("Delay mix", mix);

    juce::PopupMenu gates;
    // Steps of 5% from item 100, 10%, to item 117, 95%. Item 108 is 10 + 5 * 8 = 50% and is ticked
    // for a gate within 0.01 of 0.5.
    for (int id = 100; id <= 117; ++id)
        gates.addItem(id, juce::String(10 + 5 * (id - 100)) + "%", true,
                      std::abs(gate - (0.1f + 0.05f * (float) (id - 100))) <= 0.01f);
    menu.addSubMenu("Sequence / ARP gate", gates);

    menu.addItem(6, "Motion playback", true, raw(zendl::index::motionEnabled) > 0.5f);
    menu.addItem(7, "Motion smooth", true, raw(zendl::index::motionSmooth) > 0.5f);
    menu.addItem(8, "Clear all motion");

    juce::PopupMenu clearFor;
    // The item number carries the track's place in the snapshot, not the parameter. Tracks whose
    // number is outside the control table get no item, which leaves gaps in the numbering but does
    // not shift the others.
    for (size_t t = 0; t < tracks.size(); ++t)
        if (tracks[t] >= 0 && tracks[t] < zendl::numControls)
            clearFor.addItem(1000 + (int) t, juce::String(zendl::controls[(size_t) tracks[t]].id).toUpperCase());
    menu.addSubMenu("Clear motion for...", clearFor);

    // MIDI controllers: items from 3000 on; forgetting a controller is 3100 plus its number.
    menu.addSeparator();
    // A damaged settings file's message shows for a moment when it is found; this line stays until a
    // good file is read or written (a reset, a binding learned or forgotten).
    if (processor.learning.fileDamaged())
        menu.addItem(3002, "MIDI controller file damaged: defaults in use", false, false);
    // One item number serves both texts; editMenuResult asks again whether learning is on, since
    // that can change while the menu is open.
    menu.addItem(3000, processor.learning.isLearning() ? "Cancel MIDI learn" : "MIDI learn");
    juce::PopupMenu forget;
    // Lists only controllers that are bound to a control in the table. The controller number is
    // part of the item number: CC 74 becomes item 3174.
    for (int controller = 0; controller < zendl::ControllerMap::numControllers; ++controller)
    {
        const int p = processor.performance.controllers.map.parameterFor(controller);
        if (p >= 0 && p < zendl::numControls)
            forget.addItem(3100 + controller, "CC " + juce::String(controller)
                                                  + juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")) + controlLabel(p));
    }
    menu.addSubMenu("Forget MIDI controller", forget);
    menu.addItem(3001, "Reset MIDI controllers to default");
    return menu;
}

// Prefers the title of the control on the surface, so messages use the word the person sees there.
// A number outside the table gives an empty text.
juce::String ZendlEditor::controlLabel(int parameter) const
{
    if (parameter < 0 || parameter >= zendl::numControls)
        return {};
    for (const auto& [control, p] : parameterControls)
        if (p == parameter)
            return control->getTitle().toUpperCase();
    // Controls that are not a knob or a switch of their own (the voice-mode buttons, the keyboard
    // octave, the motion switches of the menu): the parameter's name, without its unit.
    return juce::String(juce::CharPointer_UTF8(zendl::controls[(size_t) parameter].name))
        .upToFirstOccurrenceOf(" / ", false, false)
        .toUpperCase();
}

// An empty text means that there is nothing to say, and refresh then leaves the display as it is.
juce::String ZendlEditor::controllerNewsText(const zendl::ControllerNews& news) const
{
    using News = zendl::ControllerNews;
    const auto cc = "CC " + juce::String(news.controller);
    switch (news.kind)
    {
        case News::learning:
            // Learning can start from either side. A control already touched asks for a
            // controller, a controller already moved asks for a control, and with neither known,
            // both numbers negative, the general prompt appears.
            if (news.parameter >= 0)
                return "LEARN " + controlLabel(news.parameter) + "\nMOVE A CONTROLLER";
            if (news.controller >= 0)
                return "LEARN " + cc + "\nTOUCH A CONTROL";
            return "MIDI LEARN\nTOUCH A CONTROL";
        case News::learned:
            return cc + " LEARNED\n" + controlLabel(news.parameter);
        case News::reserved:
            return cc + " RESERVED\nMOVE ANOTHER CC";
        case News::cancelled:
            return "MIDI LEARN\nCANCELLED";
        case News::forgotten:
            return cc + " FORGOTTEN\n" + controlLabel(news.parameter);
        case News::reset:
            return "CC DEFAULTS\nRESTORED";
        case News::fileDamaged:
            return "CC FILE DAMAGED\nDEFAULTS IN USE";
        case News::notSaved:
            return "CC SETTINGS\nNOT SAVED";
        // Listed by name with no default case, so a compiler that checks switches can point out a
        // kind added later without a text.
        case News::none:
            break;
    }
    return {};
}

void ZendlEditor::showEditMenu()
{
    // Taken once and used for both the menu and its result, so item 1000 + t still means the track
    // that was listed when the menu opened.
    const auto tracks = motionTracks();
    // The menu returns at once and calls back later, when the host may already have closed the
    // window. The safe pointer is null by then, and the choice is dropped.
    juce::Component::SafePointer<ZendlEditor> editor(this);
    buildEditMenu(tracks).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&editButton),
                                        [editor, tracks](int id)
                                        {
                                            if (editor != nullptr)
                                                editor->editMenuResult(id, tracks);
                                        });
}

// Runs after the menu has closed, so it reads switch states afresh instead of relying on the ticks
// that were shown. The tracks are the exception and come from the snapshot.
void ZendlEditor::editMenuResult(int id, const MotionTracks& tracks)
{
    auto parameter = [this](const char* parameterId) { return processor.parameters.getParameter(parameterId); };
    switch (id)
    {
        case 0:
            return;
        case 1:
            processor.initPatch();
            return;
        case 2:
            showPresetLibrary(false);
            return;
        case 3:
            showPresetLibrary(true);
            return;
        case 4:
            // Only sets a flag for the processor to pick up; nothing is stopped on this thread.
            processor.performance.resetRequested.store(true);
            return;
        case 5:
            clearSequence();
            return;
        case 6:
        case 7:
        {
            // Both switches are flipped in the 0 to 1 range, anything above 0.5 counting as on,
            // and inside a gesture so that the host sees a complete edit.
            auto* toggled = parameter(id == 6 ? "motionEnabled" : "motionSmooth");
            toggled->beginChangeGesture();
            toggled->setValueNotifyingHost(toggled->getValue() > 0.5f ? 0.0f : 1.0f);
            toggled->endChangeGesture();
            displayValue(id == 6 ? "MOTION PLAYBACK" : "MOTION SMOOTH");
            return;
        }
        case 9:
        {
            const bool follow = !processor.performance.followTransport.load();
            processor.performance.followTransport.store(follow);
            // Not a parameter, so the host is told that its saved state has changed.
            processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
            displayValue(follow ? "FOLLOW HOST\nON" : "FOLLOW HOST\nOFF");
            return;
        }
        case 10:
        {
            const bool highQuality = !processor.performance.highQualityOscillators.load();
            // Goes through the processor's own method and not straight to the atomic flag, unlike
            // the transport switch above.
            processor.setHighQualityOscillators(highQuality);
            processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
            displayValue(highQuality ? "OSCILLATORS\nHIGH QUALITY" : "OSCILLATORS\nSTANDARD");
            return;
        }
        case 11:
            // The file dialog answers later, so the host is told of the change in loadTuningFiles,
            // once a tuning has really been accepted.
            chooseTuningFiles();
            return;
        case 12:
            processor.standardTuning();
            processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
            displayValue("TUNING\nSTANDARD");
            return;
        case 13:
            toggleTempoSync(zendl::index::lfoRate);
            return;
        case 14:
            toggleTempoSync(zendl::index::delayTime);
            return;
        case 15:
        {
            // On from the menu is the lower zone of fifteen channels, as a controller sets up by
            // default; a controller's own configuration message can still change it.
            const bool on = processor.performance.expressionZone.load() == 0;
            // Any zone other than 0 counts as on, so this item also switches off a zone that a
            // controller set up with a different number of channels.
            processor.performance.expressionZone.store(on ? zendl::NoteExpression::maxMembers : 0);
            processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
            displayValue(on ? "MPE\nON" : "MPE\nOFF");
            return;
        }
        case 8:
            // All 64 bits set asks for every parameter at once. A plain store is enough, as any
            // request still waiting is contained in it.
            processor.performance.motionEraseRequest.store(~std::uint64_t{ 0 });
            displayValue("MOTION CLEARED");
            return;
        default:
            break;
    }

    if (id >= 20 && id <= 27)
    {
        // Uses the same formula as the menu's labels: item 25 sets 0.1 * 5 = 0.5 and shows 50%.
        // The text is computed in whole numbers, so no rounding error can appear in it.
        setAsGesture(*parameter("delayMix"), 0.1f * (float) (id - 20));
        displayValue("DELAY MIX\n" + juce::String(10 * (id - 20)) + "%");
    }
    else if (id >= 100 && id <= 117)
    {
        // Item 110 sets 0.1 + 0.05 * 10 = 0.6 and shows 60%.
        setAsGesture(*parameter("gate"), 0.1f + 0.05f * (float) (id - 100));
        displayValue("GATE\n" + juce::String(10 + 5 * (id - 100)) + "%");
    }
    else if (id == 3000)
    {
        if (processor.learning.isLearning())
            processor.learning.cancelLearning();
        else
            processor.learning.startLearning();
    }
    else if (id == 3001)
        processor.learning.resetControllers();
    else if (id >= 3100 && id < 3100 + zendl::ControllerMap::numControllers)
        processor.learning.forgetController(id - 3100);
    else if (id >= 1000 && id < 1000 + (int) tracks.size())
    {
        // The request names the parameter and not the track. If the track has been given to
        // another parameter since the menu opened, the motion asked for is still that of the name
        // the person chose.
        const int p = tracks[(size_t) (id - 1000)];
        if (p >= 0 && p < zendl::numControls)
            processor.performance.motionEraseRequest.fetch_or(std::uint64_t{ 1 } << p);
        displayValue("TRACK CLEARED");
    }
}

// A scale, and a keyboard mapping with it if the person picks one too.
void ZendlEditor::chooseTuningFiles()
{
    // Kept in a member because the chooser must outlive this call: destroying it would close the
    // dialog that launchAsync opens.
    tuningChooser = std::make_unique<juce::FileChooser>("Load a Scala scale (.scl) and, if you like, a keyboard mapping (.kbm)",
                                                        juce::File(), "*.scl;*.kbm", true);
    juce::Component::SafePointer<ZendlEditor> editor(this);
    tuningChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                   | juce::FileBrowserComponent::canSelectMultipleItems,
                               [editor](const juce::FileChooser& dialog)
                               {
                                   // An empty result means the dialog was cancelled, and the
                                   // tuning and the display stay as they are.
                                   if (editor != nullptr && !dialog.getResults().isEmpty())
                                       editor->loadTuningFiles(dialog.getResults());
                               });
}

// Takes the files in any order and returns whether the processor accepted them. Both outcomes are
// reported on the display, and the host is told only of a success.
bool ZendlEditor::loadTuningFiles(const juce::Array<juce::File>& files)
{
    // An empty File stands for not chosen. With several of a kind the first one wins, and files
    // with other extensions are passed over.
    juce::File scaleFile, mappingFile;
    for (const auto& file : files)
    {
        if (file.hasFileExtension("scl") && scaleFile == juce::File())
            scaleFile = file;
        else if (file.hasFileExtension("kbm") && mappingFile == juce::File())
            mappingFile = file;
    }
    // Reads the bytes as they are, with no text conversion, and fails for a file over the size
    // limit, so a huge file picked by mistake is not loaded whole.
    const auto read = [](const juce::File& file, std::string& text)
    {
        juce::MemoryBlock bytes;
        if (!zendl::readFileAtMost(file, (juce::int64) zendl::patch::maximumTuningTextBytes, bytes))
            return false;
        text.assign(static_cast<const char*>(bytes.getData()), bytes.getSize());
        return true;
    };
    std::string scale, mapping, error;
    // The first failure sets the error and ends the chain. A missing mapping is no error: its text
    // stays empty and is passed on like that.
    if (scaleFile == juce::File())
        error = "no scale (.scl) chosen";
    else if (!read(scaleFile, scale))
        error = "cannot read " + scaleFile.getFileName().toStdString();
    else if (mappingFile != juce::File() && !read(mappingFile, mapping))
        error = "cannot read " + mappingFile.getFileName().toStdString();
    // The processor is asked only if reading went well. The same string takes its reason for a
    // refusal, which the last display call shows.
    if (error.empty() && processor.loadTuning(scale, mapping, error))
    {
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
        // The processor keeps the files as UTF-8; the description is read from what it kept.
        const auto description
            = zendl::stringFromOutside(zendl::parseScale(processor.tuningFiles().first).value.description).trim();
        // A scale without a description is shown by its file name, so the display does not end in
        // an empty line.
        displayValue("TUNING\n" + (description.isNotEmpty() ? description : scaleFile.getFileNameWithoutExtension()));
        return true;
    }
    displayValue("TUNING REFUSED\n" + zendl::stringFromOutside(error));
    return false;
}
