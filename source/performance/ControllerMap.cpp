/*
 * Keeps the link between MIDI controllers and parameter rows, and scales controller values.
 * Construction fills the bindings through reset() and assign() from one default table; bind() and
 * forget() then change single entries while other threads may be looking them up. Each entry is
 * its own relaxed atomic, so lookups need no lock, but a change to two entries is not seen as one
 * step.
 */
#include "ControllerMap.h"

#include <utility>

namespace zendl
{

namespace
{
ControllerMap::Table makeDefaults() noexcept
{
    ControllerMap::Table table;
    // Controllers missing from the list below must read as none; a zero left in the table would
    // mean parameter row 0.
    table.fill((std::int8_t) ControllerMap::none);
    // The sound controllers keep their customary meanings (71 timbre, 72 release, 73 attack, 74
    // brightness, 75 decay, 76 vibrato rate), the mod wheel the LFO, 7 the volume, 91 the effect
    // send; the other panel controls take the undefined controllers 12..31, 85..90 and 102..109 in the
    // panel's order, oscillators first.
    const std::pair<int, int> entries[] = {
        { 1, index::lfoDepth },        { 7, index::gain },          { 12, index::delayTime },
        { 13, index::delayFeedback },  { 14, index::wave1 },        { 15, index::octave1 },
        { 16, index::shape1 },         { 17, index::level1 },       { 18, index::tune1 },
        { 19, index::wave2 },          { 20, index::octave2 },      { 21, index::shape2 },
        { 22, index::level2 },         { 23, index::tune2 },        { 24, index::crossMod },
        { 25, index::sync },           { 26, index::ring },         { 27, index::pitchEg },
        { 28, index::noise },          { 29, index::poles },        { 30, index::keyTrack },
        { 31, index::egAmount },       { 71, index::resonance },    { 72, index::release },
        { 73, index::attack },         { 74, index::cutoff },       { 75, index::decay },
        { 76, index::lfoRate },        { 79, index::sustain },      { 85, index::egAttack },
        { 86, index::egDecay },        { 87, index::egSustain },    { 88, index::egRelease },
        { 89, index::filterVelocity }, { 90, index::lfoWave },      { 91, index::delayMix },
        { 102, index::lfoTarget },     { 103, index::lfoEgMod },    { 104, index::delayHighPass },
        { 105, index::delayRouting },  { 106, index::voiceMode },   { 107, index::voiceDepth },
        { 108, index::gate },          { 109, index::bpm },
    };
    for (const auto& [controller, parameter] : entries)
        table[(size_t) controller] = (std::int8_t) parameter;
    return table;
}
} // namespace

const ControllerMap::Table& ControllerMap::defaults() noexcept
{
    // Built on the first call, and only once even if threads meet here; the returned reference
    // stays valid while the program runs.
    static const Table table = makeDefaults();
    return table;
}

int ControllerMap::controllerFor(int parameter) const noexcept
{
    for (int c = 0; c < numControllers; ++c)
        if (parameterFor(c) == parameter)
            return c;
    return none;
}

bool ControllerMap::bind(int controller, int parameter) noexcept
{
    if (!isBindable(controller) || parameter < 0 || parameter >= numControls)
        return false;
    // The parameter leaves its old controller before the new one takes it, so that no moment has
    // two controllers fighting over one knob.
    for (auto& binding : bindings)
        if (binding.load(std::memory_order_relaxed) == parameter)
            binding.store((std::int8_t) none, std::memory_order_relaxed);
    // This also drops what the controller moved before. From the defaults, bind(20, index::cutoff)
    // first unbinds 74, then turns 20 from octave2 to cutoff, leaving octave2 without a
    // controller.
    bindings[(size_t) controller].store((std::int8_t) parameter, std::memory_order_relaxed);
    return true;
}

bool ControllerMap::forget(int controller) noexcept
{
    // parameterFor() also answers none for numbers outside 0..127, which keeps the index below in
    // range.
    if (parameterFor(controller) == none)
        return false;
    bindings[(size_t) controller].store((std::int8_t) none, std::memory_order_relaxed);
    return true;
}

ControllerMap::Table ControllerMap::table() const noexcept
{
    Table result;
    for (size_t c = 0; c < result.size(); ++c)
        result[c] = bindings[c].load(std::memory_order_relaxed);
    return result;
}

void ControllerMap::assign(const Table& table) noexcept
{
    // Every entry is written, so no earlier binding survives; one for controller 64 becomes none
    // whatever row it names.
    for (size_t c = 0; c < table.size(); ++c)
    {
        const int parameter = table[c];
        const bool valid = isBindable((int) c) && parameter >= 0 && parameter < numControls;
        bindings[c].store(valid ? table[c] : (std::int8_t) none, std::memory_order_relaxed);
    }
}

float ControllerMap::plainValue(int parameter, int value) noexcept
{
    const auto& row = controls[(size_t) parameter];
    if (row.isChoice())
    {
        // With three choices, values 0..42 give the first, 43..85 the second and 86..127 the
        // third. Dividing by 128 keeps 127 on the last choice (381 / 128 = 2), where 127 would
        // give 3.
        const int count = (int) (row.maximum - row.minimum) + 1;
        const int chosen = std::min(count - 1, value * count / 128);
        return row.minimum + (float) chosen;
    }
    // Here the divisor is 127, so the top value reaches exactly 1.
    return fromNormalised(parameter, (float) value / 127.0f);
}

} // namespace zendl
