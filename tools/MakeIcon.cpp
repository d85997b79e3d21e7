// zendrel-make-icon: draws the application's SVG icon into a square PNG, for menus that take no SVG.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: zendrel-make-icon ICON.svg OUT.png SIZE\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File svg = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::File png = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    const int size = juce::String(argv[3]).getIntValue();
    const auto drawable = juce::Drawable::createFromSVGFile(svg);
    if (drawable == nullptr || size < 16 || size > 1024)
    {
        std::cerr << "zendrel-make-icon: cannot read " << svg.getFullPathName() << " or bad size\n";
        return 1;
    }
    juce::Image image(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(image);
        drawable->drawWithin(g, juce::Rectangle<float>(0.0f, 0.0f, (float) size, (float) size),
                             juce::RectanglePlacement::centred, 1.0f);
    }
    png.deleteFile();
    juce::FileOutputStream out(png);
    if (out.failedToOpen() || !juce::PNGImageFormat().writeImageToStream(image, out))
    {
        std::cerr << "zendrel-make-icon: cannot write " << png.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
