#pragma once

#include "HardwareKeyboard.h"
#include "HardwareSwitch.h"
#include "MotionSlider.h"
#include "PanelLook.h"
#include "PanelSurface.h"
#include "PitchLever.h"
#include "RecordButton.h"
#include "browser/PresetBrowser.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The notes of a step word, in slot order, as "C3 E3 G3" (middle C is C3); empty for a rest.
juce::String stepNotesText(std::uint64_t word);

// Whether work paced to run every `intervalMs` is due on a display refresh at `nowMs`; if so, moves
// `nextMs` on. Over time it runs as often as the pace asks (or on every refresh of a slower display).
// A clock that went back counts as due.
bool refreshDue(double nowMs, double& nextMs, double intervalMs);

// The name of voice-mode button 0..7 (POLY to SIDECHAIN): the voiceMode choice it selects, in
// capitals, so that the panel and the host name a mode alike.
juce::String voiceModeName(int button);

// The plug-in window: the instrument's front panel laid out on a scaled design canvas. It owns no
// sound. It changes parameters through attachments and host gestures, plays notes through the
// processor's keyboard state and sets the processor's atomic flags and request masks; twenty times a
// second, paced by the display's refresh, it mirrors what the audio thread publishes. Message thread
// only.
//
// The member order matters: members are destroyed in reverse, so every control (and the preset
// browser) is declared after the look and feel it draws with and goes before it, and each knob's
// attachment goes before its slider.
class ZendlEditor final : public juce::AudioProcessorEditor
{
public:
    explicit ZendlEditor(ZendlProcessor& owner);
    ~ZendlEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    void focusLost(FocusChangeType cause) override;

    // The 20 Hz mirror of the processor. It runs on the refreshes of the display the window is on
    // (onDisplayRefresh), which JUCE's window delivers anyway, rather than on a timer of its own: each
    // timer is one more wake-up of the whole process, many times a second, for as long as the window
    // stays open. The controllers' hand-over to the host rides on the same refreshes.
    void refresh();
    void onDisplayRefresh();
    static constexpr double refreshMs = 50.0;
    static constexpr double controllerServiceMs = 1000.0 / 30.0;

    struct Knob
    {
        std::unique_ptr<MotionSlider> slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

        Knob() = default;
        Knob(Knob&&) noexcept = default;
        Knob& operator=(Knob&& other) noexcept
        {
            attachment = std::move(other.attachment); // the old attachment goes before its slider
            slider = std::move(other.slider);
            return *this;
        }
        ~Knob() { attachment.reset(); }
    };

    void addKnob(const char* parameterId, const char* label);
    void addSwitch(const char* parameterId, int positions);
    void displayValue(const juce::String& text);
    void clearSequence();

    // Live behaviour.
    void updateShift(bool keyDown);
    void setMotionEraseMode(bool on);
    bool eraseMotionTouch(const juce::String& parameterId);
    void refreshMotionEraseHighlights();
    juce::String knobValueText(const Knob& knob) const;

    // The edit menu, built from the values at the moment it opens; its result is applied with the
    // motion tracks as they were then.
    using MotionTracks = std::array<int, zendl::MotionSequencer::numSlots>;
    void showEditMenu();
    MotionTracks motionTracks() const;
    juce::PopupMenu buildEditMenu(const MotionTracks& tracks) const;
    void editMenuResult(int id, const MotionTracks& tracks);
    // "Load tuning...": the chooser, and the files it gives (a .scl and maybe a .kbm). The display says
    // the scale's description, or why the files were refused; a refused tuning leaves the one in use.
    void chooseTuningFiles();
    bool loadTuningFiles(const juce::Array<juce::File>& files);
    // Tempo sync ("Sync LFO rate to tempo", "Sync delay time to tempo"): the sync setting a knob's
    // parameter has (null for any other knob), switched from the menu for the LFO rate or the delay time.
    // A synced knob is let go of its parameter and steps through the note values (ZendlEditorTempo.cpp).
    std::atomic<int>* tempoSyncFor(const juce::String& parameterId) const;
    void toggleTempoSync(int parameter);
    void showTempoSync();
    void takeSyncedKnob(Knob& knob);
    std::vector<size_t> tempoKnobs; // indices into `knobs`

    // MIDI controllers in the window's words: a parameter by the name its control shows ("CUTOFF",
    // "VCO 1 WAVE"), the processor's controller news as the display's two lines.
    juce::String controlLabel(int parameter) const;
    juce::String controllerNewsText(const zendl::ControllerNews& news) const;
    std::uint32_t shownControllerNews = 0;

    // The preset browser over the whole window, made on first use.
    void showPresetLibrary(bool save);
    void savePatch() { showPresetLibrary(true); }
    void loadPatch() { showPresetLibrary(false); }

    // Tablet arrangement.
    void setupTablet();
    void layoutTablet();
    void refreshTablet();
    void paintTablet(juce::Graphics& g);
    void paintPanel(juce::Graphics& g) { paintTablet(g); }

    // The text the display shows now (status, erase prompt, patch or step), in order of precedence.
    juce::String displayText() const;

    // Off only to check that the cached canvas paints the very same picture.
    bool cacheCanvas = true;

    // The clock status messages are timed by (milliseconds); tests replace it to step through time.
    std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // ---- members, in construction order ----
    bool motionEraseByTouch = false;
    juce::Rectangle<int> displayBounds;
    ZendlProcessor& processor;
    PanelLook look;
    PanelSurface surface;
    std::unique_ptr<PresetBrowser> browser; // made on first use, over the whole window
    std::unique_ptr<juce::FileChooser> tuningChooser;
    std::array<juce::TextButton, 16> stepButtons;
    juce::TextButton tieButton{ "TIE" }, clearButton{ "CLEAR" }, initButton{ "INIT PATCH" },
        loadButton{ "LOAD PATCH" }, holdButton{ "HOLD" };
    std::unique_ptr<juce::Viewport> viewport;
    HardwareKeyboard keyboard;
    PitchLever lever;
    juce::TextButton octaveButton{ "KEYBOARD OCTAVE" };
    int shownOctave = 100;
    std::unique_ptr<juce::ParameterAttachment> octaveAttachment;
    std::vector<Knob> knobs;
    std::vector<std::unique_ptr<HardwareSwitch>> switches;
    std::array<juce::TextButton, 8> modeButtons;
    juce::TextButton editButton{ "EDIT MODE" }, writeButton{ "WRITE" };
    // JUCE's tooltip window asks the X server where the pointer is about eighteen times a second for
    // as long as it exists. It is made when the pointer moves over the window and let go once the
    // pointer has rested a while with no tip showing; a tip still appears after the usual pause.
    struct PointerWatch final : juce::MouseListener
    {
        std::function<void()> moved;
        void mouseEnter(const juce::MouseEvent&) override { moved(); }
        void mouseMove(const juce::MouseEvent&) override { moved(); }
        void mouseDrag(const juce::MouseEvent&) override { moved(); }
    };
    PointerWatch pointerWatch;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    double pointerMovedMs = -1.0e9;
    static constexpr double tooltipRestMs = 2000.0;
    void pointerMoved();
    void releaseIdleTooltips();
    juce::String statusText;
    double statusUntil = 0.0;
    bool shiftActive = false;
    bool stepEditMode = false;
    juce::TextButton playButton{ "SEQUENCER PLAY" };
    RecordButton recButton{ "SEQUENCER REC" };

private:
    void clickVoiceMode(int index);
    void clickRec();
    void longPressRec(bool reached);
    void clickOctave();
    void showOctave(float value);
    void cancelRecPress();
    float shownValue(int index) const; // motion-played while the sequence plays, else the stored value
    int litModeButton() const;
    bool hasMotion(int parameter) const;

    // What never changes on the canvas, painted once per size and scale.
    juce::Image canvasCache;
    float canvasCacheScale = 0.0f;
    void paintStaticCanvas(juce::Graphics& g) const;

    // What the canvas shows of the processor's state, drawn over the cached canvas. Each part has a
    // region of its own and is repainted alone when it changed: one region spanning them all would
    // repaint the controls in between as well.
    struct CanvasState
    {
        juce::String display;
        bool exitLabel = false; // the REC key's label reads EXIT while erasing motion
        int routing = -1, lfoTarget = -1, octave = -1; // the lit LED of each column
    };
    CanvasState canvasState() const;
    void repaintCanvasState();
    CanvasState shownCanvas;

    // What the timer last wrote, so that a tick with nothing new writes nothing and repaints nothing.
    int shownModeButton = -1;
    std::array<std::uint64_t, 16> shownStepWords{};
    bool stepWordsShown = false;
    int shownTransport = -1; // playing, recording and erasing as bits

    // Every knob and switch with its parameter's row, found once: the timer visits them all twenty
    // times a second.
    struct ParameterControl
    {
        juce::Component* control;
        int parameter;
    };
    std::vector<ParameterControl> parameterControls;
    bool motionPositionsShown = false; // some control draws a motion-played position
    bool eraseHighlightsShown = false; // some control is outlined as erasable
    void showMotionPositions(bool motionPlays);

    double nextRefreshMs = -1.0e9, nextControllerServiceMs = -1.0e9;
    // Last, so that it goes first: no refresh arrives while the members it reads are destroyed.
    juce::VBlankAttachment displayRefresh{ this, [this] { onDisplayRefresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZendlEditor)
};
