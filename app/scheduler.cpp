// Least bodies until the scheduler is built: no event is ever due.
#include "app/scheduler.h"

void RunScheduledEvents() {}
void EndScheduledEvent() {}
void ShowSchedulerDialog() {}
