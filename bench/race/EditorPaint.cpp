// pax-race-editor: times the editor painting its full window into an image, as a host
// repaint would, and writes the figures as JSON for pax-race.
//   pax-race-editor OUT.json
#include "plugin/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: pax-race-editor OUT.json\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::ofstream out (argv[1]);

    auto processor = std::make_unique<brovik::BrovikPaxProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    if (editor == nullptr)
    {
        out << "{\"measured\": false, \"note\": \"the processor made no editor\"}\n";
        return 0;
    }
    const int w = editor->getWidth(), h = editor->getHeight();
    // A window with nothing on it yet is not the editor the figure is meant for.
    if (editor->getNumChildComponents() == 0)
    {
        out << "{\"measured\": false, \"note\": \"the editor on this branch is a placeholder window with no controls\", "
            << "\"width\": " << w << ", \"height\": " << h << "}\n";
        return 0;
    }

    auto paintOnce = [&]
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        const auto t0 = std::chrono::steady_clock::now();
        editor->paintEntireComponent (g, true);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
    };
    const double first = paintOnce();
    std::vector<double> times;
    for (int i = 0; i < 30; ++i)
        times.push_back (paintOnce());
    std::sort (times.begin(), times.end());
    out << "{\"measured\": true, \"width\": " << w << ", \"height\": " << h << ", \"firstMs\": " << first
        << ", \"medianMs\": " << times[times.size() / 2] << ", \"maxMs\": " << times.back()
        << ", \"note\": \"software renderer into an ARGB image, 30 paints after the first\"}\n";
    editor.reset();
    return 0;
}
