#include "Lv2Description.h"

#include "parameters/Parameters.h"

#include <cmath>
#include <functional>

namespace zendl::lv2
{
namespace
{
// The first line of a file this code has corrected. JUCE writes each file afresh, without it.
constexpr const char* correctedMarker = "# Corrected by zendrel-make-host-presets after JUCE wrote it.\n";

juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

juce::String shown(const juce::String& text)
{
    return "\"" + text.replace("\n", "\\n").replace("\t", "\\t") + "\"";
}

// Where the only occurrence of `what` starts, or -1 with `error` set if it is missing or repeated.
int findOnce(const juce::String& text, const juce::String& what, const juce::String& file, juce::String& error)
{
    const int at = text.indexOf(what);
    if (at < 0)
        error = file + ": no " + shown(what);
    else if (text.indexOf(at + 1, what) >= 0)
        error = file + ": " + shown(what) + " more than once";
    else
        return at;
    return -1;
}

// A number as JUCE writes one (juce::String of a float).
bool parseNumber(const juce::String& token, double& value)
{
    if (token.isEmpty() || !token.containsOnly("0123456789.-+e") || !token.containsAnyOf("0123456789"))
        return false;
    value = token.getDoubleValue();
    return std::isfinite(value);
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1.0e-5 * std::max(1.0, std::abs(b));
}

// A scale point's value as the parameter's range has it: the choice's index.
juce::String plainValue(int index)
{
    return juce::String(index) + ".0";
}

// One parameter's statement as JUCE writes it:
//
//   plug:<id>
//   	a lv2:Parameter ;
//   	rdfs:label "<name>" ;
//   	rdfs:range atom:Float ;
//   	lv2:default <plain default> ;
//   	lv2:minimum <range start> ;
//   	lv2:maximum <range end> .
//
// and for a choice, instead of the last line:
//
//   	lv2:maximum <choices - 1>	 ;
//   	lv2:portProperty lv2:enumeration ;
//   	lv2:scalePoint [
//   		rdfs:label "<choice 0>" ;
//   		rdf:value 0 ;
//   	], [
//   		...
//   		rdf:value 1 ;
//   	] .
//
// with the scale points at the normalised values i / (choices - 1). The statement returned for a
// choice has them at i, the values a host sends (JUCE's wrapper converts them to 0..1 with the
// parameter's own range), and no lv2:portProperty.
bool correctParameter(const ControlRow& row, const juce::StringArray& lines, juce::StringArray& corrected,
                      juce::String& error)
{
    const auto where = "dsp.ttl, parameter " + juce::String(row.id) + ": ";
    const auto expect = [&](int line, const juce::String& text)
    {
        if (line < lines.size() && lines[line] == text)
            return true;
        error = where + "line " + juce::String(line + 1) + " is " + shown(lines[line]) + ", not " + shown(text);
        return false;
    };
    const auto number = [&](int line, const juce::String& before, const juce::String& after, double& value)
    {
        const auto& text = lines[line];
        if (line < lines.size() && text.startsWith(before) && text.endsWith(after)
            && parseNumber(text.substring(before.length(), text.length() - after.length()), value))
            return true;
        error = where + "line " + juce::String(line + 1) + " is " + shown(text) + ", not "
                + shown(before + "<number>" + after);
        return false;
    };

    double defaultValue = 0.0, minimum = 0.0, maximum = 0.0;
    const bool choice = row.isChoice();
    if (lines.size() < 7 || !expect(1, "\ta lv2:Parameter ;")
        || !expect(2, "\trdfs:label \"" + utf8(row.name) + "\" ;") || !expect(3, "\trdfs:range atom:Float ;")
        || !number(4, "\tlv2:default ", " ;", defaultValue) || !number(5, "\tlv2:minimum ", " ;", minimum)
        || !number(6, "\tlv2:maximum ", choice ? "\t ;" : " .", maximum))
        return false;
    if (!near(minimum, row.minimum) || !near(maximum, row.maximum))
    {
        error = where + "JUCE gives the range " + juce::String(minimum) + " .. " + juce::String(maximum)
                + ", the parameter table " + juce::String(row.minimum) + " .. " + juce::String(row.maximum);
        return false;
    }
    if (!choice)
    {
        if (lines.size() != 7)
        {
            error = where + "more than a continuous parameter's range: " + shown(lines[7]);
            return false;
        }
        corrected = lines;
        return true;
    }

    const auto choices = juce::StringArray::fromTokens(utf8(row.choices), "|", "");
    const int count = choices.size();
    if (count < 2 || !near(row.minimum, 0.0) || !near(row.maximum, count - 1))
    {
        error = where + "the table's range is not its choices' indices";
        return false;
    }
    if (lines.size() != 9 + 3 * count)
    {
        error = where + juce::String(lines.size()) + " lines, not the " + juce::String(9 + 3 * count) + " of "
                + juce::String(count) + " scale points";
        return false;
    }
    if (!expect(7, "\tlv2:portProperty lv2:enumeration ;") || !expect(8, "\tlv2:scalePoint ["))
        return false;

    corrected.clear();
    for (int line = 0; line <= 6; ++line)
        corrected.add(lines[line]);
    corrected.add(lines[8]);
    for (int i = 0; i < count; ++i)
    {
        const int first = 9 + 3 * i;
        double value = 0.0;
        if (!expect(first, "\t\trdfs:label \"" + choices[i] + "\" ;")
            || !number(first + 1, "\t\trdf:value ", " ;", value)
            || !expect(first + 2, i + 1 < count ? "\t], [" : "\t] ."))
            return false;
        if (!near(value, (double) i / (count - 1)))
        {
            error = where + "the scale point " + shown(choices[i]) + " is at " + juce::String(value)
                    + ", not at the normalised " + juce::String((double) i / (count - 1));
            return false;
        }
        corrected.add(lines[first]);
        corrected.add("\t\trdf:value " + plainValue(i) + " ;");
        corrected.add(lines[first + 2]);
    }
    return true;
}

// Removes `item` from a list JUCE writes one item a line ("\t\titem ,", the last "\t\titem ;") after
// "\t<property>\n". The item must not be the last.
bool removeListItem(juce::String& text, const juce::String& property, const juce::String& item,
                    const juce::String& file, juce::String& error)
{
    const auto header = "\t" + property + "\n";
    const int at = findOnce(text, header, file, error);
    if (at < 0)
        return false;
    for (int start = at + header.length();;)
    {
        const int end = text.indexOfChar(start, '\n');
        const auto line = text.substring(start, end < 0 ? text.length() : end);
        const bool last = line.endsWith(" ;");
        if (end < 0 || !line.startsWith("\t\t") || (!last && !line.endsWith(" ,")))
        {
            error = file + ": " + property + " is not a list of one item a line at " + shown(line);
            return false;
        }
        if (line.substring(2, line.length() - 2) == item && !last)
        {
            text = text.replaceSection(start, end + 1 - start, {});
            return true;
        }
        if (last)
        {
            error = file + ": " + property + " lists no " + item + " before its last item";
            return false;
        }
        start = end + 1;
    }
}
} // namespace

bool correctPluginDescription(juce::String& text, const juce::String& pluginUri, juce::String& error)
{
    auto result = text;
    const juce::String declaration = "\n\ta lv2:Parameter ;\n";
    int parameters = 0;
    for (int at = result.indexOf(declaration); at >= 0; at = result.indexOf(at + 1, declaration))
        ++parameters;
    if (parameters != numControls)
    {
        error = "dsp.ttl declares " + juce::String(parameters) + " parameters, the parameter table "
                + juce::String(numControls);
        return false;
    }

    for (const auto& row : controls)
    {
        // The statement begins at a line of its own and ends at the first " ." that ends a line.
        const int start = findOnce(result, "\nplug:" + juce::String(row.id) + "\n", "dsp.ttl", error) + 1;
        if (start <= 0)
            return false;
        const int stop = result.indexOf(start, " .\n");
        if (stop < 0)
        {
            error = "dsp.ttl: the parameter " + juce::String(row.id) + " has no end";
            return false;
        }
        const auto lines = juce::StringArray::fromTokens(result.substring(start, stop + 2), "\n", "");
        juce::StringArray corrected;
        if (!correctParameter(row, lines, corrected, error))
            return false;
        result = result.replaceSection(start, stop + 2 - start, corrected.joinIntoString("\n"));
    }

    // The plug-in's own statement, which runs to the first " ." that ends a line. doap:maintainer and
    // doap:release describe a doap:Project, which the plug-in then says it is.
    const int subject = findOnce(result, "\n<" + pluginUri + ">\n", "dsp.ttl", error);
    if (subject < 0)
        return false;
    const int end = result.indexOf(subject, " .\n");
    const juce::String type = "\ta lv2:InstrumentPlugin ;\n";
    const int typed = result.indexOf(subject, type);
    const int maintainer = result.indexOf(subject, "\tdoap:maintainer [");
    if (typed < 0 || end < typed || maintainer < 0 || end < maintainer)
    {
        error = "dsp.ttl: the plug-in's statement lacks " + shown(type) + " or doap:maintainer";
        return false;
    }
    result = result.replaceSection(typed, type.length(), "\ta lv2:InstrumentPlugin , doap:Project ;\n");

    text = result;
    return true;
}

bool correctUiDescription(juce::String& text, juce::String& error)
{
    auto result = text;
    // ui:noUserResize is a feature, not extension data; opts:interface is extension data (and listed
    // as such), not a feature.
    if (!removeListItem(result, "lv2:extensionData", "ui:noUserResize", "ui.ttl", error)
        || !removeListItem(result, "lv2:optionalFeature", "opts:interface", "ui.ttl", error))
        return false;
    text = result;
    return true;
}

bool removeProgramPresets(juce::String& text, const juce::String& pluginUri, const juce::StringArray& programNames,
                          juce::String& error)
{
    auto result = text;
    for (int i = 0; i < programNames.size(); ++i)
    {
        const auto preset = "<" + pluginUri + ":preset" + juce::String(i + 1) + ">\n"
                            "\ta pset:Preset ;\n"
                            "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                            "\trdfs:label \"" + programNames[i] + "\" ;\n"
                            "\tstate:state [ <" + pluginUri + ":Program> \"" + juce::String(i)
                            + "\"^^xsd:int ; ] .\n\n";
        const int at = findOnce(result, preset, "manifest.ttl", error);
        if (at < 0)
            return false;
        result = result.replaceSection(at, preset.length(), {});
    }
    if (result.contains("pset:Preset") || result.contains(":Program>"))
    {
        error = "manifest.ttl: presets beyond the processor's " + juce::String(programNames.size()) + " programs";
        return false;
    }
    text = result;
    return true;
}

bool correctDescriptionFiles(const juce::File& bundle, const juce::String& pluginUri, juce::String& error)
{
    struct Description
    {
        juce::File file;
        std::function<bool(juce::String&)> correct;
        juce::String text;
    };
    Description descriptions[] = {
        { bundle.getChildFile("dsp.ttl"),
          [&](juce::String& text) { return correctPluginDescription(text, pluginUri, error); }, {} },
        { bundle.getChildFile("ui.ttl"), [&](juce::String& text) { return correctUiDescription(text, error); }, {} },
    };
    // Both corrected before either is written, so a refusal leaves JUCE's files as they were.
    for (auto& description : descriptions)
    {
        if (!description.file.existsAsFile())
        {
            error = "no " + description.file.getFullPathName() + " (JUCE writes it first)";
            return false;
        }
        description.text = description.file.loadFileAsString();
        if (!description.text.startsWith(correctedMarker) && !description.correct(description.text))
            return false;
    }
    for (auto& description : descriptions)
        if (!description.text.startsWith(correctedMarker)
            && !description.file.replaceWithText(correctedMarker + description.text, false, false, "\n"))
        {
            error = "cannot write " + description.file.getFullPathName();
            return false;
        }
    return true;
}

} // namespace zendl::lv2
