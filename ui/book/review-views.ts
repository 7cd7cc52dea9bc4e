// The import review's views as the book view takes them. A plain module, so the review's
// TypeScript files can name these types without reading a component's module script.
import type { Component } from 'svelte';

/** A view of the import review, made with the review as its `review`. */
export type ReviewView = Component<{ review: never }>;

/** The import review's views: the review brings them, they live in an area above this one. */
export interface ReviewViews {
  /** Over the stage: the pill, the create and close buttons, the cards. */
  overlay: ReviewView;
  /** Inside the manuscript column: the question cards. */
  questions: ReviewView;
  /** The plan panel's head and foot while reviewing. */
  head: ReviewView;
  foot: ReviewView;
}
