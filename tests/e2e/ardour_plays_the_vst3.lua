-- Run twice by ardour_plays_the_vst3.sh in ardour7-lua, on the Dummy backend. ZENDL_PHASE "create":
-- a session with a MIDI track holding the VST3, saved (the script then writes the test's state into
-- it). "play": that session loaded, the track's output recorded on an audio track while the script
-- plays the instrument directly, in three takes: a short note at the tempo map's 150 bpm, the same at
-- 90, then an MPE controller's set-up, a note on member channel 2 and one on 3, and a bend on 2.
io.stdout:setvbuf("no")
local folder, phase = ZENDL_SESSION, ZENDL_PHASE
AudioEngine:set_backend("None (Dummy)", "", "")

local function create()
  local s = create_session(folder, "vst3", 48000)
  assert(s, "no session")
  local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
  local track = s:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), false, ARDOUR.PluginInfo(),
                                 nil, nil, 1, "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                 true, false):front()
  local proc = ARDOUR.LuaAPI.new_plugin(s, "Zendrel", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "the VST3 did not load")
  track:add_processor_by_index(proc, 0, nil, true)
  proc:activate()
  s:save_state("", false, false, false, false, false)
  print("created")
end

local function wait(ms) ARDOUR.LuaAPI.usleep(ms * 1000) end

local function set_tempo(bpm)
  local map = Temporal.TempoMap.write_copy()
  map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(map)
end

local function play()
  local s = load_session(folder, "vst3")
  assert(s, "the session did not load")
  local synth = s:route_by_name("Synth")
  local instrument = synth:the_instrument():to_insert()
  assert(not instrument:isnil(), "the session has no instrument")

  local recorder = s:new_audio_track(1, 2, nil, 1, "Rec", ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true):front()
  synth:output():disconnect_all(nil)
  recorder:input():disconnect_all(nil)
  synth:output():audio(0):connect(recorder:input():audio(0):name())
  recorder:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

  -- Straight to the instrument, as Ardour's own on-screen keyboard plays it; it is delivered while the
  -- transport rolls.
  local function send(...)
    local parser = ARDOUR.RawMidiParser()
    for _, byte in ipairs({...}) do
      if parser:process_byte(byte) then
        assert(instrument:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(),
                                                parser:midi_buffer()), "a MIDI message was refused")
      end
    end
  end
  local ui = ARDOUR.TransportRequestSource.TRS_UI
  local function take(what, played) -- each records a file of its own, TakeN_Rec-1.wav
    s:maybe_enable_record(false)
    s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ui)
    wait(300)
    s:request_roll(ui)
    -- Immediate messages reach the instrument only once the transport rolls and records.
    for _ = 1, 100 do
      if s:transport_rolling() and s:actively_recording() then break end
      wait(50)
    end
    assert(s:transport_rolling() and s:actively_recording(), "the transport did not start recording")
    wait(200)
    played()
    s:request_stop(false, false, ui)
    wait(500)
    print("take: " .. what)
  end
  -- Ardour hands immediate messages over at the start of its next cycle (1024 samples here), so the
  -- note lasts a few cycles, and it is over (release and all) well within the 150 ms echo_delay needs.
  local function short_note() send(0x90, 69, 90); wait(80); send(0x80, 69, 0); wait(1200) end

  set_tempo(150)
  take("echo at 150 bpm", short_note)
  set_tempo(90)
  take("echo at 90 bpm", short_note)
  take("expression", function()
    -- The lower zone with fifteen members, all at once as a controller sends it: Ardour hands the
    -- VST3 its three controllers as parameter changes in the order they came.
    send(0xb0, 0x65, 0x00, 0xb0, 0x64, 0x06, 0xb0, 0x06, 0x0f)
    wait(50)
    send(0x91, 60, 100, 0x92, 67, 100)
    wait(1100)
    send(0xe1, 0x00, 0x42) -- 256 steps up: 150 cents over a member's 48 semitones
    wait(1400)
    send(0x81, 60, 0, 0x82, 67, 0)
    wait(200)
  end)
end

-- quit() only asks Ardour to stop once the script is done, so each run takes one phase.
if phase == "create" then create() else play() end
close_session()
quit()
