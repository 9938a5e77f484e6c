/*
 * Turns the preset groups into a menu in the order they are supplied, with Init as a plain item, a
 * sub-menu for each other named category and the two fixed actions last.
 */
#include "editor/Menus.h"

#include "presets/PaxPresets.h"

namespace brovik::menus
{
juce::PopupMenu presetMenu (const PaxPresets& presets)
{
    const int current = presets.currentIndex();
    juce::PopupMenu m;
    for (const auto& group : presets.menuGroups())
    {
        if (group.category.isEmpty())
            continue;
        if (group.category == "INIT")
        {
            // Id 1 is index 0 plus one, so this entry relies on Init being preset 0.
            m.addItem (1, "Init", true, current == 0);
            continue;
        }
        juce::PopupMenu sub;
        // Entries past the limit are left out: index 10000 would get id 10001, which is "Save
        // as...".
        for (int index : group.indices)
            if (index + 1 <= presetLastEntryId)
                sub.addItem (index + 1, presets.entry (index).name, true, index == current);
        m.addSubMenu (group.category, sub);
    }
    m.addSeparator();
    m.addItem (presetSaveAs, "Save as...");
    m.addItem (presetOpenFolder, "Open presets folder");
    return m;
}
} // namespace brovik::menus
