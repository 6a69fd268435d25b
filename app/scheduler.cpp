// The scheduler is not built yet: does nothing, no event is ever due.
#include "app/scheduler.h"

void RunScheduledEvents() {}
void EndScheduledEvent() {}
void ShowSchedulerDialog() {}
