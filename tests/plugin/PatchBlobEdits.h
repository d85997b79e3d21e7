/*
 * Each edit is a function that spoils a parsed patch in one place, and badEdits gathers them under
 * names to print on failure. A caller parses a good blob, applies one edit, frames the XML again
 * and expects a refusal. The edits change the tree they are given, so each needs its own fresh
 * parse. The helpers keep the char pointers and not copies of the text, so pass literals or
 * strings that outlive the edit.
 */
#pragma once

// Patch blobs made bad one way at a time: edits of a good blob's XML that every reader must refuse.
// The codec's tests check that the blob is refused, the processor's that a refused blob changes
// nothing. The good blob must have a SEQUENCE and a MOTIONS element.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace patch_edits
{
using Edit = std::function<void(juce::XmlElement&)>;

struct BadEdit
{
    const char* name;
    Edit edit;
};

// Takes out the first child with the ID and returns at once, because the iterator stands on the
// element just deleted.
inline Edit removeParam(const char* id)
{
    return [id](juce::XmlElement& root) {
        for (auto* e : root.getChildIterator())
            if (e->getStringAttribute("id") == id)
            {
                root.removeChildElement(e, true);
                return;
            }
    };
}

// Changes each root child with the ID, and does nothing if there is none.
inline Edit setParam(const char* id, const char* value)
{
    return [id, value](juce::XmlElement& root) {
        for (auto* e : root.getChildIterator())
            if (e->getStringAttribute("id") == id)
                e->setAttribute("value", value);
    };
}

// The index must name an existing step, since neither lookup is checked. The text goes in exactly
// as given.
inline Edit setStep(int index, const char* data)
{
    return [index, data](juce::XmlElement& root) {
        root.getChildByName("SEQUENCE")->getChildElement(index)->setAttribute("data", data);
    };
}

// Builds a complete track of 16 values with the given one at step 5. With "0.5" the values are all
// fine, so only the parameter's name can be the reason for refusing it.
inline Edit addTrack(const char* parameter, const char* value)
{
    return [parameter, value](juce::XmlElement& root) {
        auto* track = root.getChildByName("MOTIONS")->createNewChildElement("TRACK");
        track->setAttribute("parameter", parameter);
        for (int s = 0; s < 16; ++s)
            track->createNewChildElement("VALUE")->setAttribute("value", s == 5 ? value : "0.5");
    };
}

inline std::vector<BadEdit> badEdits()
{
    // The second track for cutoff is bad only if the good blob already has one.
    return {
        { "wrong root", [](juce::XmlElement& root) { root.setTagName("OTHER"); } },
        { "15 steps",
          [](juce::XmlElement& root) {
              auto* sequence = root.getChildByName("SEQUENCE");
              sequence->removeChildElement(sequence->getChildElement(15), true);
          } },
        { "step with gate 0", setStep(3, "0") },
        { "step with note field 129", setStep(3, "4600000000003f81") },
        { "step note without velocity", setStep(3, "460000000000003d") },
        { "step with the same note twice", setStep(3, "460000000fcf7f3d") },
        { "step with 17 hex digits", setStep(3, "04600000000000000") },
        { "step with a non-hex character", setStep(3, "460000000000000g") },
        { "track for keyboardOctave", addTrack("keyboardOctave", "0.5") },
        { "track for motionSmooth", addTrack("motionSmooth", "0.5") },
        { "second track for cutoff", addTrack("cutoff", "0.5") },
        { "track for an unknown parameter", addTrack("wobble", "0.5") },
        { "value 1.0001", addTrack("resonance", "1.0001") },
        { "value -0.01", addTrack("resonance", "-0.01") },
        { "value nan", addTrack("resonance", "nan") },
        { "missing gain", removeParam("gain") },
        { "missing wave1", removeParam("wave1") },
        { "cutoff above range", setParam("cutoff", "20001") },
        { "exponent too long to read", setParam("cutoff", "1e5003603690") },
        { "exponent of five significant digits", setParam("resonance", "1e-10000") },
        { "voice mode index 9", setParam("voiceMode", "9") },
        { "param without a value", [](juce::XmlElement& root) { root.getChildByAttribute("id", "wave1")->removeAttribute("value"); } },
        { "param value given as base64",
          [](juce::XmlElement& root) {
              // The plain attribute goes first, so the base64 form is the only value left on the
              // element.
              auto* cutoff = root.getChildByAttribute("id", "cutoff");
              cutoff->removeAttribute("value");
              cutoff->setAttribute("base64:value", "4.AAAAAAAAyEE");
          } },
    };
}
} // namespace patch_edits
