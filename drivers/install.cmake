# Puts the chosen driver files into the program's directory as MIDIPORT.DRV
# and TIMER.DRV.  MIDI=auto takes the ALSA driver when this machine has a
# sequencer (/dev/snd/seq) and the built-in synth otherwise.  A file is
# copied (not linked, so that the setup program's changes stay with the
# install) when it is missing, older than its driver, or another driver was
# chosen since.
if(MIDI STREQUAL "auto")
  if(EXISTS /dev/snd/seq)
    set(MIDI alsa)
  else()
    set(MIDI synth)
  endif()
endif()
foreach(pair "midiport_${MIDI}.so;MIDIPORT.DRV" "timer_${TIMER}.so;TIMER.DRV")
  list(GET pair 0 src)
  list(GET pair 1 dst)
  set(src ${DRIVERS}/${src})
  set(stamp ${DEST}/.${dst}.from)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "No driver file ${src}")
  endif()
  set(chosen "")
  if(EXISTS ${stamp})
    file(READ ${stamp} chosen)
  endif()
  if(NOT EXISTS ${DEST}/${dst} OR ${src} IS_NEWER_THAN ${DEST}/${dst} OR NOT chosen STREQUAL src)
    file(COPY_FILE ${src} ${DEST}/${dst})
    file(WRITE ${stamp} ${src})
    message(STATUS "${dst} <- ${src}")
  endif()
endforeach()
