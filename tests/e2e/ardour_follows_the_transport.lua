-- Run by ardour_follows_the_transport.sh in ardour7-lua: a session on the Dummy backend with a MIDI
-- track holding the plug-in, restored from the test's "Follow test" preset, and the peak of the track's
-- output printed while the transport stands, rolls from bar 1, stands again and rolls from bar 3.
local folder, uri = ZENDL_SESSION, ZENDL_URI
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(folder, "follow", 48000)
assert(s, "no session")
local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
local track = s:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), false, ARDOUR.PluginInfo(), nil,
                               nil, 1, "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "Follow test")
assert(not proc:isnil(), "the plug-in did not load")
track:add_processor_by_index(proc, 0, nil, true)
proc:activate()
print("preset: " .. proc:to_insert():plugin(0):last_preset().label)

local meter = track:peak_meter()
local function peak(what, ms)
  meter:reset_max()
  ARDOUR.LuaAPI.usleep(ms * 1000)
  local loudest = -200
  for c = 0, 1 do
    loudest = math.max(loudest, meter:meter_level(c, ARDOUR.MeterType.MeterMaxPeak))
  end
  print(string.format("%s: %.1f dBFS", what, loudest))
end
local ui = ARDOUR.TransportRequestSource.TRS_UI

peak("standing", 1500)
s:request_roll(ui)
peak("rolling from bar 1", 1500)
s:request_stop(false, false, ui)
ARDOUR.LuaAPI.usleep(2000000) -- the release and the echo die away
peak("standing again", 1500)
s:request_locate(192000, false, ARDOUR.LocateTransportDisposition.MustStop, ui) -- bar 3 at 120 bpm
ARDOUR.LuaAPI.usleep(300000)
s:request_roll(ui)
peak("rolling from bar 3", 1500)
s:request_stop(false, false, ui)
close_session()
quit()
