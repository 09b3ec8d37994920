// Include in exactly one source file of a test program that plays or records sound.
//
// Qt Multimedia's sound stack (PulseAudio's client library, GStreamer's device monitor, encoder and plugins,
// GLib's start-up allocations) keeps allocations until the process ends: none of them is ours to free. Without
// frame pointers in those libraries a leak's stack often ends at GLib's allocator or at a C formatting call, so
// those are named too; this program allocates through neither. Fontconfig's caches, filled when Qt first looks for
// a font a text needs, are likewise kept until the end.
#pragma once

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpulse.so\n"
           "leak:libgstpulseaudio.so\n"
           "leak:libgstencoding.so\n"
           "leak:gst_device_monitor_\n"
           "leak:gst_device_provider_\n"
           "leak:g_malloc\n"
           "leak:__vasprintf_internal\n"
           "leak:libfontconfig.so\n";
}
