// Writes real patches into a folder, as the starting corpus of the patch fuzzer.

#include "plugin/PluginProcessor.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zendl_patch_seeds FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();

    // The seed is fixed, so each run draws the same sequence of random values.
    juce::Random random(20261215);
    for (int n = 0; n < 8; ++n)
    {
        ZendlProcessor p;
        // Patch 0 keeps the parameter values of a newly built processor.
        if (n > 0)
            for (auto* parameter : p.parameterObjects)
                parameter->setValueNotifyingHost(random.nextFloat());
        // The patch number is also the stride: patch 2 fills steps 0, 2, ... 14, patch 7 only 0, 7
        // and 14. The test n > 1 leaves patches 0 and 1 without steps, and a stride of 0 would
        // loop forever.
        for (int s = 0; s < 16 && n > 1; s += n)
            p.performance.sequencer.steps[(size_t) s] = zendl::SequenceStep{ { { 36 + s, 60 + n, n % 2 ? 72 : -1, -1 } },
                                                                 { { 0.8f, 0.5f, 1.0f, 0 } },
                                                                 random.nextFloat(),
                                                                 s % 3 == 0 }
                                                .pack();
        // Patch 0 records no motion and patch 7 records 21 entries.
        for (int t = 0; t < n * 3; ++t)
            p.performance.motion.record(random.nextInt(46), random.nextInt(16), random.nextFloat(), random.nextFloat());

        juce::MemoryBlock blob;
        p.getStateInformation(blob);
        folder.getChildFile("patch-" + juce::String(n) + ".zendl").replaceWithData(blob.getData(), blob.getSize());
    }
    return 0;
}
