// Tempo sync in the window: the edit menu switches it for the LFO rate and the delay time; a synced
// knob lets go of its parameter, which keeps its Hz or seconds for when sync goes off, and steps through
// the note values instead, its position picking one, the display naming it.

#include "ZendlEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The knob's travel split evenly between the note values. Turned clockwise, a knob goes the way it
// goes unsynced: the delay time longer (the shortest value at the left end), the LFO rate faster (the
// longest value at the left end).
bool fasterClockwise(const juce::String& parameterId)
{
    return parameterId == zendl::controls[zendl::index::lfoRate].id;
}

double positionOf(int sync, bool faster)
{
    const double shortestFirst = (double) (sync - 1) / (double) (zendl::noteValueCount - 1);
    return faster ? 1.0 - shortestFirst : shortestFirst;
}

int syncAt(double position, bool faster)
{
    const double along = std::clamp(position, 0.0, 1.0);
    return 1 + (int) std::lround((faster ? 1.0 - along : along) * (zendl::noteValueCount - 1));
}
} // namespace

std::atomic<int>* ZendlEditor::tempoSyncFor(const juce::String& parameterId) const
{
    if (parameterId == zendl::controls[zendl::index::lfoRate].id)
        return &processor.performance.lfoSync;
    if (parameterId == zendl::controls[zendl::index::delayTime].id)
        return &processor.performance.delaySync;
    return nullptr;
}

void ZendlEditor::toggleTempoSync(int parameter)
{
    const juce::String id(zendl::controls[(size_t) parameter].id);
    auto* sync = tempoSyncFor(id);
    if (sync == nullptr)
        return;
    const bool on = !zendl::isNoteValue(sync->load());
    if (on)
    {
        // It starts on the note value nearest to what the knob played, at the TEMPO knob's tempo (the
        // host's is the audio thread's to know).
        const double value = processor.rawValues[(size_t) parameter]->load();
        const double seconds = parameter == zendl::index::lfoRate ? 1.0 / value : value;
        sync->store(zendl::nearestNoteValue(seconds, processor.rawValues[zendl::index::bpm]->load()));
    }
    else
        sync->store(zendl::syncOff);
    // Not a parameter, so the host is told that its saved state has changed.
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    showTempoSync();
    for (const auto& knob : knobs)
        if (knob.slider->getProperties()["parameterId"].toString() == id)
            displayValue(on ? knobValueText(knob) : knob.slider->getName() + "\nSYNC OFF");
}

// On every refresh too: a loaded sound or INIT PATCH may have switched sync since.
void ZendlEditor::showTempoSync()
{
    // The knobs that can be synced, found once: the refresh comes twenty times a second.
    if (tempoKnobs.empty())
        for (size_t k = 0; k < knobs.size(); ++k)
            if (tempoSyncFor(knobs[k].slider->getProperties()["parameterId"].toString()) != nullptr)
                tempoKnobs.push_back(k);
    for (const auto k : tempoKnobs)
    {
        auto& knob = knobs[k];
        auto& slider = *knob.slider;
        const auto id = slider.getProperties()["parameterId"].toString();
        const auto* sync = tempoSyncFor(id);
        const int value = sync->load();
        const bool faster = fasterClockwise(id);
        if (!zendl::isNoteValue(value))
        {
            if (knob.attachment == nullptr)
            {
                // Back on its parameter without announcing it: the knob shows the value it kept.
                auto announce = std::move(slider.onValueChange);
                using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
                knob.attachment = std::make_unique<Attachment>(processor.parameters, id, slider);
                slider.onValueChange = std::move(announce);
            }
            continue;
        }
        if (knob.attachment != nullptr)
        {
            knob.attachment.reset();
            // What a screen reader says of the knob: the note value, not the parameter's Hz or seconds.
            slider.textFromValueFunction = [&slider, faster](double position)
            { return juce::String(zendl::noteValueName(syncAt(slider.valueToProportionOfLength(position), faster))); };
        }
        if (syncAt(slider.valueToProportionOfLength(slider.getValue()), faster) != value)
            slider.setValue(slider.proportionOfLengthToValue(positionOf(value, faster)), juce::dontSendNotification);
    }
}

void ZendlEditor::takeSyncedKnob(Knob& knob)
{
    auto& slider = *knob.slider;
    const auto id = slider.getProperties()["parameterId"].toString();
    auto* sync = tempoSyncFor(id);
    if (sync == nullptr || knob.attachment != nullptr || !zendl::isNoteValue(sync->load()))
        return;
    // The knob rests on its note value's own position, so it shows the value that plays.
    const bool faster = fasterClockwise(id);
    const int value = syncAt(slider.valueToProportionOfLength(slider.getValue()), faster);
    slider.setValue(slider.proportionOfLengthToValue(positionOf(value, faster)), juce::dontSendNotification);
    if (sync->exchange(value) != value)
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}
