// Bringing the service framework up and down. Main thread.
#pragma once

// Starts the main pool, sets logging up from the logging configuration and starts the logging pool.
void StartKernelApp();
// Stops the logging pool (after writing what is queued) and the main pool.
void StopKernelApp();
// Called by StartKernelApp: reads "Config\_zk_123.cfg" of the kernel folder; with "LogX" non-zero
// every framework logger writes to "KernelApp.log" in the data folder.
void InitLogFromConfig();
