// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// The search command: searches SearchField's words with the chosen source, off the
/// user-interface thread, and lists the new videos. The window keeps drawing meanwhile and
/// holds back other input; Escape or closing the window cancels the search.
void RunSearch(App& app);

/// Forgets every video received so far and empties the result list.
void ClearResults(App& app);

/// Shows the result list's rows, lets a click on a header sort them, and hides the ID column:
/// width 0, never widened.
void SetUpResultList(App& app);

/// Sorts every row of the result list by a column, as a click on its header does.
void SortResultList(App& app, int column);

/// Searches go to the source at position index of the drop-down from now on, and in the next
/// runs too. The rows already listed stay.
void ChooseSource(App& app, int index);
