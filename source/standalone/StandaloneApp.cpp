// The Standalone program: JUCE's standalone window as before (the Options button, the audio settings
// dialog, the device and the sound remembered in ~/.config/Zendrel.settings), with a command line
// and a JACK device type of its own.

#include "CommandLine.h"
#include "JackAudio.h"
#include "plugin/StateFile.h"
#include "presets/SafeXml.h"

// JUCE's plug-in client, with createPluginFilterOfType, which the window's holder calls; the window's
// header takes the modules as included before it.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>

namespace
{
using zendl::standalone::CommandLine;

// Settled by main before JUCE starts; read by the application on the message thread.
CommandLine commandLine;

// SIGTERM and SIGINT end the program as closing its window does (the sound kept for next time, exit
// status 0). A handler may do next to nothing, so it only wakes the message thread through this pipe.
int signalPipe[2] = { -1, -1 };

extern "C" void onQuitSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The same file JUCE's own standalone application kept, so a device and a sound chosen before
        // carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        listenForQuitSignals();
        // A sound asked for is read and checked before anything opens: a refused file leaves no window
        // and no client behind.
        std::optional<juce::MemoryBlock> sound;
        if (!commandLine.stateFile.empty())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(
                zendl::stringFromOutside(commandLine.stateFile));
            juce::String error;
            sound = zendl::state::readFile(file, error);
            if (sound)
                error = zendl::state::refusal(*sound, file);
            if (error.isNotEmpty())
                return fail("--state: " + error);
        }

        auto& settings = *appProperties.getUserSettings();
        rememberedSetup = settings.getXmlValue(setupKey);
        // JUCE's holder opens a device while it is being made, before a device type of the program's
        // own can be added to its manager. So it is made with the remembered setup set aside and a
        // device name no type has, which opens nothing; the setup is applied below, JACK included.
        settings.removeValue(setupKey);
        juce::AudioDeviceManager::AudioDeviceSetup nothingYet;
        nothingYet.outputDeviceName = "(chosen once the JACK type is added)";
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId), &settings,
            false, juce::String(), &nothingYet, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);

        if (const auto problem = openDevice(); problem.isNotEmpty())
            return fail(problem);
        if (sound)
            mainWindow->getAudioProcessor()->setStateInformation(sound->getData(), (int) sound->getSize());
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        if (signalPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback(signalPipe[0]);
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // As JUCE's own standalone application: the sound is kept, open dialogs are asked to close first.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->getPluginHolder()->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    static constexpr const char* setupKey = "audioSetup";

    // Adds the JACK device type and opens the device: with --jack the JACK server (the outputs
    // connected where they were last time, or to the sound card), otherwise the remembered setup as
    // JUCE's holder would have opened it. Returns why --jack could not be honoured, or empty.
    juce::String openDevice()
    {
        auto& holder = *mainWindow->getPluginHolder();
        auto& devices = holder.deviceManager;
        auto jack = std::make_unique<zendl::standalone::JackDeviceType>(holder.player.getMidiMessageCollector());
        jack->scanForDevices();
        const auto jackDefault = jack->getDeviceNames(false)[jack->getDefaultDeviceIndex(false)];
        devices.addAudioDeviceType(std::move(jack));

        const int outputs = holder.getNumOutputChannels();
        if (!commandLine.jack)
        {
            devices.initialise(0, outputs, rememberedSetup.get(), true);
            return {};
        }

        // The rest of the remembered setup (its MIDI inputs) stays; a setup remembered for another
        // type keeps none of its device's names, channels, rate or block size.
        auto setup = rememberedSetup != nullptr ? std::make_unique<juce::XmlElement>(*rememberedSetup)
                                                : std::make_unique<juce::XmlElement>("DEVICESETUP");
        if (setup->getStringAttribute("deviceType") != "JACK")
        {
            for (const auto* attribute : { "audioDeviceName", "audioInputDeviceName", "audioDeviceRate",
                                           "audioDeviceBufferSize", "audioDeviceInChans", "audioDeviceOutChans" })
                setup->removeAttribute(attribute);
            setup->setAttribute("deviceType", "JACK");
            setup->setAttribute("audioOutputDeviceName", jackDefault);
        }
        const auto error = devices.initialise(0, outputs, setup.get(), true);
        const auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr || device->getTypeName() != "JACK")
            return "--jack: cannot play on the JACK server" + (error.isNotEmpty() ? ": " + error : juce::String());
        return {};
    }

    // Says why on stderr and ends with a failure status, leaving the remembered settings as they were.
    void fail(const juce::String& why)
    {
        std::cerr << "zendrel: " << why << std::endl;
        if (mainWindow != nullptr)
        {
            mainWindow = nullptr;
            auto& settings = *appProperties.getUserSettings();
            settings.setValue(setupKey, rememberedSetup.get());
        }
        setApplicationReturnValue(1);
        quit();
    }

    void listenForQuitSignals()
    {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback(signalPipe[0],
                                                 [this](int fd)
                                                 {
                                                     char bytes[16];
                                                     while (::read(fd, bytes, sizeof(bytes)) > 0)
                                                     {
                                                     }
                                                     systemRequestedQuit();
                                                 });
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // JUCE's own SIGINT handler quits without keeping the sound; this one replaces it.
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::XmlElement> rememberedSetup;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace

// The program's own entry point: the command line is settled before JUCE starts, so --help,
// --version, a mistyped option and --jack without a server need no display and open nothing.
int main(int argc, char* argv[])
{
    using namespace zendl::standalone;
    commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!commandLine.error.empty())
    {
        std::cerr << "zendrel: " << commandLine.error << " (zendrel --help lists the options)" << std::endl;
        return 2;
    }
    if (commandLine.help)
    {
        std::cout << usage;
        return 0;
    }
    if (commandLine.version)
    {
        std::cout << "Zendrel " << JucePlugin_VersionString << std::endl;
        return 0;
    }
    if (commandLine.jack)
    {
        if (const auto problem = jackServerProblem(); problem.isNotEmpty())
        {
            std::cerr << "zendrel: --jack: " << problem << std::endl;
            return 1;
        }
    }
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new StandaloneApp(); };
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
