// Help: the topic stack and the help viewer.
//
// Commands, views and fields push the topic of what they are doing for its
// duration and pop it when they end, so the stack is balanced by its users;
// F1 shows the page of the topic on top (or "help on help" when the stack is
// empty).  The stack holds 10 topics; a push beyond that is reported as an
// internal error and only counted, so that the matching pop removes nothing
// that another user pushed.
//
// The viewer reads the whole help file (found beside the program or through
// the file finder) once per showing and closes it at once; it shows the
// page in the help window and pages through the file with the keys of the
// help file's reader.  A missing, too large or damaged file is reported and
// leaves the program exactly as it was.
#pragma once

constexpr int kHelpTopics = 10;

void HelpInit(const char* fileName);
const char* HelpFileName();
void HelpPushTopic(const char* topic);
void HelpPopTopic();
// The topic F1 would show: the top of the stack, or "HELP USING HELP!".
const char* HelpCurrentTopic();
int HelpTopicDepth();
// Drops every topic (start-up, tests).
void HelpClearTopics();

// Shows help on the current topic; nothing while help is already shown.
void HelpShow();
// Deletes the help window, before the screen is made again at another
// size; the next HelpShow makes a new one.
void HelpWindowShutdown();
bool HelpShowing();
