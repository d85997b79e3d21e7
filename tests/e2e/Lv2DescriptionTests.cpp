#include "HostFixture.h"

#include <map>
#include <set>
#include <vector>

// The built LV2 bundle's description as hosts read it: each Turtle file parsed by sordi (serd, the
// parser under lilv and so under most LV2 hosts) into N-Triples. A choice parameter's scale points sit
// at the plain values of the range it declares, labelled with its choices in order, and a host that
// sends a scale point's value selects the choice it names; the manifest lists the starter sounds as
// presets and nothing of JUCE's own program.

namespace
{
struct Triple
{
    juce::String subject, predicate, object; // IRIs bare, blank nodes as "_:b1", literals as their text
    bool literal = false;
};

constexpr const char* lv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* presetClass = "http://lv2plug.in/ns/ext/presets#Preset";

juce::String lv2Term(const char* name)
{
    return juce::String(lv2) + name;
}

// One N-Triples term at `pos`: <iri>, _:blank or "literal" (with its ^^<datatype> or @language, which
// are dropped). False on anything else.
bool readTerm(const juce::String& line, int& pos, juce::String& term, bool& literal)
{
    while (pos < line.length() && line[pos] == ' ')
        ++pos;
    if (pos >= line.length())
        return false;
    literal = false;
    if (line[pos] == '<')
    {
        const int end = line.indexOfChar(pos, '>');
        if (end < 0)
            return false;
        term = line.substring(pos + 1, end);
        pos = end + 1;
        return true;
    }
    if (line.substring(pos).startsWith("_:"))
    {
        const int end = line.indexOfChar(pos, ' ');
        if (end < 0)
            return false;
        term = line.substring(pos, end);
        pos = end;
        return true;
    }
    if (line[pos] != '"')
        return false;
    literal = true;
    term.clear();
    for (++pos; pos < line.length() && line[pos] != '"'; ++pos)
    {
        if (line[pos] != '\\')
        {
            term += juce::String::charToString(line[pos]);
            continue;
        }
        const auto escape = line[++pos];
        if (escape == 'u' || escape == 'U')
        {
            const int digits = escape == 'u' ? 4 : 8;
            const auto code = line.substring(pos + 1, pos + 1 + digits).getHexValue32();
            term += juce::String::charToString((juce::juce_wchar) code);
            pos += digits;
        }
        else
            term += escape == 'n'   ? juce::String("\n")
                    : escape == 't' ? juce::String("\t")
                    : escape == 'r' ? juce::String("\r")
                                    : juce::String::charToString(escape);
    }
    if (pos >= line.length())
        return false;
    ++pos;
    if (line.substring(pos).startsWith("^^<"))
        pos = line.indexOfChar(pos, '>') + 1;
    else if (pos < line.length() && line[pos] == '@')
        pos = line.indexOfChar(pos, ' ');
    return pos > 0;
}

// The file's triples as sordi reads it, relative IRIs resolved against the file's own address.
std::vector<Triple> readTurtle(const juce::File& file)
{
    std::vector<Triple> triples;
    juce::ChildProcess sordi;
    const juce::StringArray command{ "sordi", "-o", "ntriples", file.getFullPathName(),
                                     juce::URL(file).toString(false) };
    if (!sordi.start(command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot run sordi (Debian's sordi package)";
        return triples;
    }
    const auto output = sordi.readAllProcessOutput();
    EXPECT_EQ(sordi.getExitCode(), 0u) << "sordi cannot read " << file.getFullPathName();
    for (const auto& line : juce::StringArray::fromLines(output))
    {
        if (line.trim().isEmpty())
            continue;
        Triple triple;
        bool subjectLiteral = false, predicateLiteral = false;
        int pos = 0;
        if (!readTerm(line, pos, triple.subject, subjectLiteral)
            || !readTerm(line, pos, triple.predicate, predicateLiteral)
            || !readTerm(line, pos, triple.object, triple.literal) || line.substring(pos).trim() != ".")
        {
            ADD_FAILURE() << "not an N-Triples line: " << line;
            continue;
        }
        triples.push_back(triple);
    }
    return triples;
}

std::vector<juce::String> objectsOf(const std::vector<Triple>& triples, const juce::String& subject,
                                    const juce::String& predicate)
{
    std::vector<juce::String> objects;
    for (const auto& t : triples)
        if (t.subject == subject && t.predicate == predicate)
            objects.push_back(t.object);
    return objects;
}

juce::String onlyObjectOf(const std::vector<Triple>& triples, const juce::String& subject,
                          const juce::String& predicate)
{
    const auto objects = objectsOf(triples, subject, predicate);
    EXPECT_EQ(objects.size(), 1u) << subject << " " << predicate;
    return objects.empty() ? juce::String() : objects.front();
}

juce::String pluginUri()
{
    return zendl::host::lv2UriFromBundle(bundleFor(Format::lv2));
}

juce::StringArray choicesOf(const zendl::ControlRow& row)
{
    return juce::StringArray::fromTokens(juce::String(juce::CharPointer_UTF8(row.choices)), "|", "");
}

// Scale points by value, as the parameter's statement gives them.
std::map<double, juce::String> scalePointsOf(const std::vector<Triple>& triples, const juce::String& parameter)
{
    std::map<double, juce::String> points;
    for (const auto& point : objectsOf(triples, parameter, lv2Term("scalePoint")))
    {
        const auto value = onlyObjectOf(triples, point, rdfValue);
        const auto label = onlyObjectOf(triples, point, rdfsLabel);
        EXPECT_TRUE(points.emplace(value.getDoubleValue(), label).second) << parameter << ": two points at " << value;
    }
    return points;
}

// The plug-in's own state (the parameters' plain values among it) inside the LV2 state JUCE's hosting
// saves: the text of the state property.
std::unique_ptr<juce::XmlElement> pluginStateXml(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    const auto value = state.toString().fromFirstOccurrenceOf("StateString", false, false);
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(value.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false));
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
}
} // namespace

TEST(Lv2Description, ChoiceScalePointsSitAtThePlainValuesOfTheirRangeWithTheirLabels)
{
    const auto triples = readTurtle(bundleFor(Format::lv2).getChildFile("dsp.ttl"));
    const auto uri = pluginUri();
    ASSERT_TRUE(uri.isNotEmpty());

    int choiceParameters = 0;
    for (const auto& row : zendl::controls)
    {
        SCOPED_TRACE(row.id);
        const auto parameter = uri + ":" + row.id;
        ASSERT_EQ(objectsOf(triples, parameter, rdfType), std::vector<juce::String>{ lv2Term("Parameter") });
        EXPECT_NEAR(onlyObjectOf(triples, parameter, lv2Term("minimum")).getDoubleValue(), row.minimum, 1e-5);
        EXPECT_NEAR(onlyObjectOf(triples, parameter, lv2Term("maximum")).getDoubleValue(), row.maximum,
                    1e-5 * std::max(1.0f, row.maximum));
        // LV2 defines port properties for ports; a parameter carrying one fails validation.
        EXPECT_TRUE(objectsOf(triples, parameter, lv2Term("portProperty")).empty());

        const auto points = scalePointsOf(triples, parameter);
        if (!row.isChoice())
        {
            EXPECT_TRUE(points.empty());
            continue;
        }
        ++choiceParameters;
        std::map<double, juce::String> expected;
        const auto choices = choicesOf(row);
        for (int i = 0; i < choices.size(); ++i)
            expected.emplace((double) i, choices[i]);
        EXPECT_EQ(points, expected);
    }
    EXPECT_EQ(choiceParameters, 18);
}

TEST(Lv2Description, TheOnlyPresetsAreTheStarterSounds)
{
    const auto bundle = bundleFor(Format::lv2);
    const auto manifest = readTurtle(bundle.getChildFile("manifest.ttl"));
    const auto uri = pluginUri();

    std::set<juce::String> expected;
    const auto set = juce::parseXML(juce::File(zendl::test::starterSet));
    ASSERT_NE(set, nullptr);
    for (const auto* preset : set->getChildIterator())
        expected.insert(preset->getStringAttribute("name"));
    ASSERT_EQ((int) expected.size(),
              juce::File(zendl::test::soundFolder).getNumberOfChildFiles(juce::File::findFiles, "*.sound"));

    std::set<juce::String> listed;
    for (const auto& t : manifest)
        if (t.predicate == rdfType && t.object == presetClass)
        {
            EXPECT_FALSE(t.subject.startsWith(uri + ":preset")) << t.subject << ": JUCE's program";
            EXPECT_EQ(objectsOf(manifest, t.subject, lv2Term("appliesTo")), std::vector<juce::String>{ uri });
            listed.insert(onlyObjectOf(manifest, t.subject, rdfsLabel));
        }
    EXPECT_EQ(listed, expected);

    // Nor anything restored through JUCE's program property, which no file declares.
    for (const char* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        for (const auto& t : readTurtle(bundle.getChildFile(name)))
            EXPECT_NE(t.predicate, uri + ":Program") << name;
}

// What a host sends for a choice is the scale point's value; JUCE's wrapper maps it through the
// parameter's own range, so the choice the plug-in takes is the one the label names.
TEST(Lv2Description, AHostSendingAScalePointsValueSelectsTheChoiceItsLabelNames)
{
    const auto triples = readTurtle(bundleFor(Format::lv2).getChildFile("dsp.ttl"));
    const auto uri = pluginUri();
    auto loaded = loadBuilt(Format::lv2);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    for (const auto& row : zendl::controls)
    {
        if (!row.isChoice())
            continue;
        SCOPED_TRACE(row.id);
        auto* parameter = zendl::host::findParameter(plugin, row.id);
        ASSERT_NE(parameter, nullptr);
        const auto choices = choicesOf(row);
        const auto points = scalePointsOf(triples, uri + ":" + row.id);
        ASSERT_EQ((int) points.size(), choices.size());
        // From the last choice down, so every step changes the value.
        for (auto point = points.rbegin(); point != points.rend(); ++point)
        {
            // JUCE's hosting sends minimum + normalised * (maximum - minimum) of the declared range.
            parameter->setValueNotifyingHost((float) ((point->first - row.minimum) / (row.maximum - row.minimum)));
            zendl::host::render(plugin, {}, 48000.0, 512, 512.0 / 48000.0);
            const auto xml = pluginStateXml(plugin);
            ASSERT_NE(xml, nullptr);
            const auto* param = xml->getChildByAttribute("id", row.id);
            ASSERT_NE(param, nullptr);
            const int taken = param->getIntAttribute("value", -1);
            EXPECT_EQ(choices[taken], point->second) << "sent " << point->first << ", took choice " << taken;
        }
    }
}
