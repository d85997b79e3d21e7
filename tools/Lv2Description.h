#pragma once

// The LV2 bundle's description as JUCE 7.0.5 writes it, corrected where hosts and lv2_validate trip
// on it:
//
// - a choice parameter's scale points sit at normalised values (0, 1/3, 2/3, 1) while its range, and
//   every value a host sends and JUCE's wrapper converts back, is the plain one (0 .. choices - 1):
//   a host would label the octave's 8' as 2'. They are moved to the plain values.
// - parameters carry lv2:portProperty, which LV2 defines for ports only;
// - the plug-in has doap:maintainer and doap:release without being a doap:Project;
// - the window lists ui:noUserResize, a feature, as extension data and opts:interface, extension
//   data, as a feature (it lists it as extension data too);
// - JUCE lists its one program ("Init") as a preset, restored through a property it declares
//   nowhere, which hosts file among the user's own presets beside the starter sounds.
//
// Each correction first checks that the text has the exact shape JUCE writes (and, for the
// parameters, that it agrees with the processor's own table, zendl::controls), and reports an error
// otherwise rather than writing a guess.

#include <juce_core/juce_core.h>

namespace zendl::lv2
{

// The plug-in's description (dsp.ttl). False, with `error` set and `text` unchanged, if its shape is
// not JUCE's.
bool correctPluginDescription(juce::String& text, const juce::String& pluginUri, juce::String& error);

// The window's description (ui.ttl).
bool correctUiDescription(juce::String& text, juce::String& error);

// The manifest (as JUCE wrote it) without the presets JUCE lists for the processor's programs, whose
// names are given in program order.
bool removeProgramPresets(juce::String& text, const juce::String& pluginUri, const juce::StringArray& programNames,
                          juce::String& error);

// The bundle's dsp.ttl and ui.ttl corrected in place. A file already corrected since JUCE last wrote
// it is left as it is (the manifest's own list of presets is rewritten by its writer).
bool correctDescriptionFiles(const juce::File& bundle, const juce::String& pluginUri, juce::String& error);

} // namespace zendl::lv2
