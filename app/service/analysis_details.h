#pragma once
// The analysis window's extra columns: storage, tariff and function of each
// record, and the header of its telegram (manufacturer, medium as a German
// name, version, access number, status byte). The details are taken from
// the telegrams as the engine reads them (its telegram sink, worker thread)
// and written into the list after the reading has filled it (user-interface
// thread).

#include "mbus/link/bus_command.h"

// Keeps the details of one telegram of the reading (worker thread, from the
// engine's telegram sink).
void collectTelegramDetails(int telegramNo, const std::uint8_t* frame, int length);

// Appends the columns to the newest analysis window's list (after it opened).
void addAnalysisDetailColumns();

// Fills the columns for the rows of the reading just shown.
void fillAnalysisDetails(const BusCommand& reading);
